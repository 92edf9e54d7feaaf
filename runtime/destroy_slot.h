// The destroy slot of every class whose operation table is a contract: one slot that ends the
// object's life and, on request, frees its memory. A virtual destructor would take two slots in
// one compiler's layout and one in another's, and would need the C++ runtime's delete.
#pragma once

#include "platform/memory.h"
#include "platform/win32.h"

namespace runtime {

// Bit 0 of a destroy slot's flag word: free the object's memory (from AllocateMemory) too.
inline constexpr UINT kDestroyFreesMemory = 1;

// Runs T's destructor on `object` and, when `flags` has kDestroyFreesMemory, frees it. T must be
// the object's own class: a class's Destroy member passes `this`, a plain function standing in a
// hand-made operation table passes its object as that class.
template <class T>
void DestroyObject(T* object, UINT flags)
{
    object->T::~T();  // T is the object's own class: no virtual destructor to find
    if (flags & kDestroyFreesMemory) FreeMemory(object);
}

}  // namespace runtime
