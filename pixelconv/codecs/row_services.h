// The services around the codecs' packing and unpacking: preparing a pair of codecs, conversion
// between numeric kinds, gamma decoding and encoding through two tables, colour-key replacement and
// the palette colours of the indexed formats. Each takes a codec and a row of its `width` colours.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixelconv/catalogue/row_codec.h"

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

#if defined(__SSE2__)
// ConvertKind's steps for one colour as four lanes, for an encoder that converts each colour as it
// quantises it. Every step is computed and each lane keeps its own: MINPS answers its second operand
// for a NaN and MAXPS its second for equal values, so max(a, min(v, b)) is the clamp, signed zeros
// included; the affine step rounds twice, as the scalar one does.
class KindLanes {
public:
    explicit KindLanes(const RowCodec& codec);

    __m128 operator()(__m128 v) const
    {
        const __m128 affine = _mm_add_ps(_mm_mul_ps(v, a_), b_);
        return _mm_or_ps(_mm_or_ps(_mm_and_ps(keep_, v), _mm_and_ps(clamp_, Clamp(v))),
                         _mm_andnot_ps(_mm_or_ps(keep_, clamp_), affine));
    }

    // From a float source every channel is clamped, and Clamp alone converts.
    bool ClampsOnly() const { return _mm_movemask_ps(clamp_) == 0xF; }
    __m128 Clamp(__m128 v) const { return _mm_max_ps(a_, _mm_min_ps(v, b_)); }

private:
    __m128 a_, b_;         // the clamp's bounds, or the affine step's factor and term
    __m128 keep_, clamp_;  // all ones in the lanes of those steps; the others are affine
};
#endif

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
