// Conversion before writing: every image of a record chain brought into the pixel format the
// writer takes, at unchanged size, with ordered dithering.
#pragma once

#include "imagesave/image_record.h"

namespace imagesave {

// Converts every record of the chain (faces outer, levels inner) to `format` into a new packed
// block that the record then owns, freeing the old block where the record owned it. S_OK;
// E_OUTOFMEMORY when a block cannot be had (or its size does not fit 32 bits); the conversion
// driver's failure otherwise. On a failure the records already converted keep their new blocks,
// which go with the chain.
HRESULT ConvertRecordChain(ImageRecord& first, DWORD format);

}  // namespace imagesave
