// Which pixel format a writer receives an image in: the image's own when the writer's list holds
// it, otherwise the candidate that loses the fewest channels and bits.
#pragma once

#include "pixelconv/pixel_format.h"

namespace imagesave {

// The code that selects a writer. 5 and codes above 8 name none.
enum class ImageFileFormat : DWORD { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4, Dib = 6, Hdr = 7, Pfm = 8 };

inline constexpr UINT NoMatch = 0xFFFFFFFF;

// Zero-terminated candidate lists, searched in order (the order breaks ties).
extern const DWORD kBmpCandidates[20];
extern const DWORD kJpgCandidates[2];
extern const DWORD kTgaCandidates[3];
extern const DWORD kPngCandidates[4];
extern const DWORD kDdsCandidates[49];
extern const DWORD kFloatCandidates[2];

// The writer's list for a file format code, or null for a code that names no writer.
const DWORD* CandidateList(DWORD fileFormat);

// The cost of writing `source` as `candidate`: in order of weight, lost channels, lost bits,
// added channels and wasted bits; NoMatch when the classes do not mix or every channel is lost.
UINT FormatDistance(const pixelconv::PixelFormatInfo& source, const pixelconv::PixelFormatInfo& candidate);

// The chosen format code, or 0 when no candidate can take the image. A palette format is a
// candidate only for an image that has a palette.
DWORD ChooseOutputFormat(const DWORD* candidates, bool hasPalette, const pixelconv::PixelFormatInfo& source);

}  // namespace imagesave
