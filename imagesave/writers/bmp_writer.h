// The BMP and DIB writer: one record in one of the 19 formats it takes, written as a Windows
// bitmap with the header, masks or palette that describe the format, rows bottom-up.
#pragma once

#include "imagesave/image_record.h"
#include "imagesave/output_stream.h"

namespace imagesave {

// Writes the first slice of the record's box through `stream`, unconverted. E_FAIL for a format
// outside the table; a failed stream write's own result (E_FAIL for a file), what was written
// staying; D3DERR_INVALIDCALL, before anything is written, for an image whose file would not fit
// the header's 32-bit sizes.
HRESULT WriteBmp(const ImageRecord& record, OutputStream& stream);

}  // namespace imagesave
