// A reference-counted block of bytes: what a save into memory hands back to its caller.
#pragma once

#include "platform/d3d9.h"
#include "runtime/destroy_slot.h"

namespace imagesave {

// {8BA5FB08-5195-40E2-AC58-0D989C3A0102}
inline constexpr IID ByteBufferInterfaceId = {0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};

// The slot order is part of the contract. The destructor is an explicit slot (Destroy) because
// a virtual destructor would take two slots in this compiler's layout.
class ByteBuffer {
public:
    virtual HRESULT WINAPI QueryInterface(const IID& iid, void** object);  // IUnknown and ByteBufferInterfaceId
    virtual ULONG WINAPI AddRef();
    virtual ULONG WINAPI Release();  // at zero the buffer frees its bytes and itself
    virtual void* WINAPI GetData();
    virtual DWORD WINAPI GetSize();
    virtual void Destroy(UINT flags);  // kDestroyFreesMemory: free the object's memory too
    // Makes the block exactly `bytes` long, keeping what fits of the old contents; on failure
    // (E_OUTOFMEMORY) the buffer is unchanged.
    virtual HRESULT WINAPI Reserve(DWORD bytes);

    // Grows the block to at least `bytes`, keeping its contents; E_OUTOFMEMORY leaves it unchanged.
    HRESULT Grow(DWORD bytes);

private:
    friend HRESULT CreateByteBuffer(DWORD size, ByteBuffer** result);
    template <class T>
    friend void runtime::DestroyObject(T* object, UINT flags);
    ByteBuffer() = default;
    ~ByteBuffer();

    ULONG references_ = 1;
    DWORD size_ = 0;
    BYTE* data_ = nullptr;
};

// A buffer of `size` bytes with one reference. D3DERR_INVALIDCALL for a null result address,
// E_OUTOFMEMORY when the object or its bytes cannot be allocated.
HRESULT CreateByteBuffer(DWORD size, ByteBuffer** result);

}  // namespace imagesave
