// The TGA writer: an R8G8B8 or A8R8G8B8 record as a true-colour image, rows bottom-up, run-length
// coded when that is smaller.
#pragma once

#include "imagesave/image_record.h"
#include "imagesave/output_stream.h"

namespace imagesave {

// Writes the first slice of the record's box through `stream`: the 18-byte header (image type 2,
// or 10 when coding the rows saves bytes; 24 or 32 bits, 0 or 8 alpha bits, origin at the bottom
// left), then the rows' blue, green, red and alpha bytes, last row first, as stored or in packets.
// E_FAIL for another format and D3DERR_INVALIDCALL for a side beyond the header's 65,535, both
// before anything is written; a failed stream write's own result, what was written staying.
HRESULT WriteTga(const ImageRecord& record, OutputStream& stream);

}  // namespace imagesave
