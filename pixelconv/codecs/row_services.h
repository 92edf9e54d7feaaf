// The services around the codecs' packing and unpacking: preparing a pair of codecs, conversion
// between numeric kinds, gamma decoding and encoding through two tables, colour-key replacement and
// the palette colours of the indexed formats. Each takes a codec and a row of its `width` colours.
#pragma once

#include "pixelconv/catalogue/row_codec.h"
#include "pixelconv/lanes/float_lanes.h"

namespace pixelconv {

// (i / 254)^(1/1.1) and (i / 254)^1.1 for i = 0 … 254, and 1 at 255 (a guard for an index of
// exactly 254). Indexed by 254·√v and 254·v², they give v^(1/2.2) and v^2.2.
extern const float GammaEncodeTable[256];
extern const float GammaDecodeTable[256];

// Run once per conversion, before any row moves: sets dest's sourceKind when encoding must
// convert from source's kind, gives dest its scratch row when it converts kinds or gamma encodes,
// and sets srgbPair on both when both are gamma encoded. E_OUTOFMEMORY without the scratch row.
HRESULT PreparePair(RowCodec& dest, RowCodec& source);

// The row converted from codec.sourceKind to codec.numericKind into codec.scratchRow, which it
// returns; `row` is not changed (unless it is the scratch row). Clamping keeps a ≤ v < b, gives a
// below and b otherwise, NaN included.
Color* ConvertKind(RowCodec& codec, const Color* row);

// ConvertKind's steps for one colour as four lanes, which ConvertKind applies and an encoder that
// converts each colour as it quantises it applies too. Every step is computed and each lane keeps its
// own: Min answers its second operand for a NaN and Max its second for equal values, so
// max(a, min(v, b)) is the clamp, signed zeros included. The affine step's product is exact for its
// factors 2 and 0.5 (but at the ends of the range, where the sum then rounds alike), so its two
// roundings give v × a + b rounded once.
class KindLanes {
public:
    explicit KindLanes(const RowCodec& codec);

    Lanes operator()(Lanes v) const { return Select(keep_, v, Select(clamp_, Clamp(v), v * a_ + b_)); }

    // From a float source every channel is clamped, and Clamp alone converts.
    bool ClampsOnly() const { return LaneBits(clamp_) == 0xF; }
    Lanes Clamp(Lanes v) const { return Max(a_, Min(v, b_)); }

private:
    Lanes a_, b_;             // the clamp's bounds, or the affine step's factor and term
    LaneMask keep_, clamp_;   // set in the lanes of those steps; the others are affine
};

// Converts the row in place from gamma-encoded to linear values: red, green and blue for the
// unsigned and float kinds, alpha alone for the signed ones. Arguments are clamped into [0, 1].
void GammaDecodeRow(RowCodec& codec, Color* row);

// The row converted from linear to gamma-encoded values into the scratch row, which it returns
// (the row may itself be the scratch row); a codec without a scratch row converts in place and
// returns `row`. Channels and clamping as for decoding.
Color* GammaEncodeRow(RowCodec& codec, Color* row);

// Every colour equal to colorKeyColor in all four channels becomes (0, 0, 0, 0), in place.
void ApplyColorKey(const RowCodec& codec, Color* row);

// Fills codec.paletteColors from the region's palette (each byte times the single nearest 1/255),
// or with opaque white without one. E_OUTOFMEMORY when the colours cannot be allocated.
HRESULT BuildPaletteColors(RowCodec& codec, const ConversionRegion& region);

}  // namespace pixelconv
