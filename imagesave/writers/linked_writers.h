// The JPEG and PNG writers, which sit on libraries outside the module (libjpeg-turbo, libdeflate):
// linked_writers/ holds them, on Debian's libraries in the Linux builds and on the same versions
// compiled into the Windows DLL.
#pragma once

#include "imagesave/image_record.h"
#include "imagesave/output_stream.h"

namespace imagesave {

// Writes the first slice of an X8R8G8B8 record's box as a baseline JFIF file, quality 90, chroma
// subsampled 4:2:0. E_FAIL for another format and D3DERR_INVALIDCALL for an empty side or one
// beyond 65,500, both before anything is written; E_OUTOFMEMORY when the coder's memory runs out,
// E_FAIL for any other failure the coder reports, or a failed stream write's own result.
HRESULT WriteJpeg(const ImageRecord& record, OutputStream& stream);

// Writes the first slice of the record's box as a PNG file: X8R8G8B8 as 8-bit RGB, A8R8G8B8 as
// 8-bit RGBA, A16B16G16R16 as 16-bit RGBA; every row filtered with Sub or Up, whichever leaves
// smaller values, the whole image deflated in one piece. E_FAIL for another format and
// D3DERR_INVALIDCALL for an empty side or an image too large to filter in 32-bit sizes, both before
// anything is allocated or written; E_OUTOFMEMORY, or a failed stream write's own result.
HRESULT WritePng(const ImageRecord& record, OutputStream& stream);

}  // namespace imagesave
