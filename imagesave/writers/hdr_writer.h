// The Radiance HDR writer: an A32B32G32R32F record as RGBE scanlines, run-length encoded where the
// format allows it, top row first.
#pragma once

#include "imagesave/image_record.h"
#include "imagesave/output_stream.h"

namespace imagesave {

// One colour as red, green and blue mantissas sharing the exponent byte (2^(e − 128)): components
// are read from their bits, NaNs and values not above 0 as 0, values from 2^127 up as just below
// it; a colour whose largest component is below 1e-32 is (0, 0, 0, 0); otherwise with the largest
// component v = m × 2^e, m in [0.5, 1), each byte is the component × 256 / 2^e, truncated, and the
// fourth e + 128. Pure integer work: the same bytes on every build and floating-point state.
struct Rgbe {
    BYTE red, green, blue, exponent;
};
Rgbe ToRgbe(const BYTE* redGreenBlueFloats);

// Writes the first slice of the record's box through `stream`: the header ("#?RADIANCE",
// "FORMAT=32-bit_rle_rgbe", an empty line, "-Y H +X W"), then the rows, first row first: scanlines
// of 8 to 32,767 pixels run-length encoded component by component, others as flat RGBE pixels.
// E_FAIL for another format before anything is written; E_OUTOFMEMORY when the scanline buffer
// cannot be allocated; a failed stream write's own result, what was written staying.
HRESULT WriteHdr(const ImageRecord& record, OutputStream& stream);

}  // namespace imagesave
