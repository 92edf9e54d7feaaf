// How the software device stores each pixel format, and the formats' platform names.
#pragma once

#include "platform/d3d9.h"

// The image library's own two four-character codes, which name no Direct3D format; the device
// stores them like any plain format.
inline constexpr auto kLibraryFormatA16L16 = static_cast<D3DFORMAT>(MakeFourCC('A', 'L', '1', '6'));
inline constexpr auto kLibraryFormatR16G16B16 = static_cast<D3DFORMAT>(MakeFourCC(' ', 'R', '1', '6'));

struct FormatStorage {
    D3DFORMAT format;
    const char* name;    // the platform name, "D3DFMT_X8R8G8B8"
    UINT blockWidth;     // pixels per stored element across: 4 for block formats, 2 for pairs
    UINT blockHeight;    // rows per stored element: 4 for block formats
    UINT bytesPerBlock;  // bytes of one stored element
};

extern "C" {
// Null for a code that the device cannot store.
const FormatStorage* FindFormatStorage(DWORD format);
// The code for a name with or without its "D3DFMT_" prefix, or D3DFMT_UNKNOWN.
D3DFORMAT D3DFormatFromName(const char* name);
}
