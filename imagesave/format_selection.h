// Which pixel format a writer receives an image in: the image's own when the writer's list holds
// it, otherwise the candidate that loses the fewest channels and bits. The writers' candidate
// lists are rows of the file format table (file_formats.h).
#pragma once

#include "pixelconv/catalogue/pixel_format.h"

namespace imagesave {

inline constexpr UINT NoMatch = 0xFFFFFFFF;

// The cost of writing `source` as `candidate`: in order of weight, lost channels, lost bits,
// added channels and wasted bits; NoMatch when the classes do not mix or every channel is lost.
UINT FormatDistance(const pixelconv::PixelFormatInfo& source, const pixelconv::PixelFormatInfo& candidate);

// The chosen format code, or 0 when no candidate can take the image. A palette format is a
// candidate only for an image that has a palette.
DWORD ChooseOutputFormat(const DWORD* candidates, bool hasPalette, const pixelconv::PixelFormatInfo& source);

}  // namespace imagesave
