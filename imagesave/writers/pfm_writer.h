// The PFM writer: an A32B32G32R32F record as a little-endian colour float map, rows bottom-up.
#pragma once

#include "imagesave/image_record.h"
#include "imagesave/output_stream.h"

namespace imagesave {

// Writes the first slice of the record's box through `stream`: "PF\n", "W H\n", "-1.0\n", then
// red, green and blue of every pixel as stored (alpha dropped), last row first. E_FAIL for another
// format before anything is written; a failed stream write's own result, what was written staying.
HRESULT WritePfm(const ImageRecord& record, OutputStream& stream);

}  // namespace imagesave
