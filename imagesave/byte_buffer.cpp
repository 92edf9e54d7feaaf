// The reference-counted byte buffer.
#include "imagesave/byte_buffer.h"

#include "platform/crt.h"
#include "platform/memory.h"
#include "runtime/freestanding.h"

namespace imagesave {

ByteBuffer::~ByteBuffer() { FreeMemory(data_); }

HRESULT WINAPI ByteBuffer::QueryInterface(const IID& iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    // Either identifier gives the same pointer, with a reference added that the caller must
    // release.
    if (iid == IID_IUnknown || iid == ByteBufferInterfaceId) {
        AddRef();
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG WINAPI ByteBuffer::AddRef() { return ++references_; }

ULONG WINAPI ByteBuffer::Release()
{
    // The count after the decrement is kept in a local so the return does not read references_
    // after Destroy has freed the object.
    const ULONG left = --references_;
    if (left == 0) Destroy(runtime::kDestroyFreesMemory);
    return left;
}

void* WINAPI ByteBuffer::GetData() { return data_; }
DWORD WINAPI ByteBuffer::GetSize() { return size_; }

void ByteBuffer::Destroy(UINT flags) { runtime::DestroyObject(this, flags); }

HRESULT WINAPI ByteBuffer::Reserve(DWORD bytes)
{
    // The new block is allocated before the old one is freed, so a failure leaves data_ and size_
    // as they were. Shrinking from 100 to 40 bytes copies the first 40.
    auto* block = static_cast<BYTE*>(AllocateMemory(bytes));
    if (block == nullptr) return E_OUTOFMEMORY;
    if (data_ != nullptr) memcpy(block, data_, runtime::Min(size_, bytes));
    FreeMemory(data_);
    data_ = block;
    size_ = bytes;
    return S_OK;
}

// Grow never shrinks: Grow(40) on a 100-byte buffer returns S_OK and keeps all 100 bytes.
HRESULT ByteBuffer::Grow(DWORD bytes) { return size_ >= bytes ? S_OK : Reserve(bytes); }

HRESULT CreateByteBuffer(DWORD size, ByteBuffer** result)
{
    if (result == nullptr) return D3DERR_INVALIDCALL;
    void* memory = AllocateMemory(sizeof(ByteBuffer));
    if (memory == nullptr) return E_OUTOFMEMORY;
    // The buffer is built in place in memory from AllocateMemory, so references_ starts at 1.
    auto* buffer = new (memory, runtime::kPlacement) ByteBuffer();
    const HRESULT reserved = buffer->Reserve(size);
    if (FAILED(reserved)) {
        // The buffer is destroyed along with its memory, and *result is left untouched.
        buffer->Destroy(runtime::kDestroyFreesMemory);
        return reserved;
    }
    *result = buffer;
    return S_OK;
}

}  // namespace imagesave
