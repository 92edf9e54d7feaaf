// A writer's candidate list drawn from its own table of the formats it takes, so that the list the
// file format table searches and the rows the writer looks up are one fact.
#pragma once

#include "platform/win32.h"

namespace imagesave {

// The formats in the table's order, zero-terminated (the order breaks the search's ties).
template <UINT Count>
struct FormatList {
    DWORD formats[Count + 1];
};

template <class Row, UINT Count>
constexpr FormatList<Count> FormatsOf(const Row (&rows)[Count])
{
    FormatList<Count> list{};
    for (UINT i = 0; i < Count; ++i) list.formats[i] = rows[i].format;
    return list;
}

}  // namespace imagesave
