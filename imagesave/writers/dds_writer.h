// The DDS writer: a record chain (mipmap levels, cube faces) as a DirectDraw Surface file, its
// elements (pixels, pairs, 4 × 4 blocks) stored as the record holds them.
#pragma once

#include "imagesave/image_record.h"
#include "imagesave/output_stream.h"

namespace imagesave {

// Writes the record and its chains through `stream`: "DDS ", the 124-byte header with the pixel-
// format block readers expect for the record's format (masks, a four-character code, or the
// D3DFORMAT number as the code for formats that masks cannot describe), the level count and the
// cube-map caps; for P8 and A8P8 the record's 256 palette entries (red, green, blue, alpha); then
// each face's levels (faces through nextFace, levels through nextLevel), the first slice of each
// record's box with its rows of elements packed. E_FAIL, nothing written, for a format outside the
// DDS candidate list. D3DERR_INVALIDCALL, nothing written, for a chain that is not one texture: a
// record of another format, a level that is not its parent halved (max(1, side / 2)) or follows a
// 1 × 1 level, faces of another size or level count, faces that are not square, more than 6 faces,
// a palette format without a palette, or a size past 32 bits (a row, a level or the file). A failed
// stream write's own result, what was written staying.
HRESULT WriteDds(const ImageRecord& record, OutputStream& stream);

}  // namespace imagesave
