// Header bytes assembled before they go to the stream in one write: little-endian fields, raw
// bytes and text. Shared by the writers so that each states only its layout.
#pragma once

#include "imagesave/number_text.h"
#include "imagesave/output_stream.h"
#include "runtime/freestanding.h"

namespace imagesave {

template <size_t Capacity>
class HeaderFields {
public:
    // `value`'s low `width` bytes, lowest first; bytes past the fourth are 0.
    void Put(uint32_t value, UINT width)
    {
        for (UINT i = 0; i < width; ++i) PutByte(i < 4 ? static_cast<BYTE>(value >> (8 * i)) : 0);
    }
    void PutBytes(const void* bytes, UINT count)
    {
        for (UINT i = 0; i < count; ++i) PutByte(static_cast<const BYTE*>(bytes)[i]);
    }
    // A NUL-terminated text without its terminator.
    void PutText(const char* text)
    {
        while (*text != 0) PutByte(static_cast<BYTE>(*text++));
    }
    // `value` in decimal digits, whatever the process's locale.
    void PutDecimal(uint32_t value)
    {
        char digits[kMaxDecimalDigits];
        PutBytes(digits, static_cast<UINT>(FormatDecimal(value, digits)));
    }

    // The bytes in one write; E_FAIL, nothing written, for a layout that outgrew the capacity (a
    // mistake in the writer, not in the image).
    HRESULT WriteTo(OutputStream& stream) const
    {
        if (overflowed_) return E_FAIL;
        return stream.Write(bytes_.data(), used_, nullptr);
    }

private:
    void PutByte(BYTE byte)
    {
        if (used_ == Capacity) {
            overflowed_ = true;
            return;
        }
        bytes_[used_++] = byte;
    }

    runtime::Array<BYTE, Capacity> bytes_{};
    UINT used_ = 0;
    bool overflowed_ = false;
};

}  // namespace imagesave
