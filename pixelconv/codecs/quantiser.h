// The quantiser of the integer encoders: a channel value becomes a field code through a dither
// threshold, with or without Floyd–Steinberg error diffusion, then clamped. Every step rounds to
// single precision exactly where it must and is carried out in double precision otherwise.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixelconv/catalogue/row_codec.h"
#include "runtime/float_environment.h"

namespace pixelconv {

// One stored field as the quantiser sees it.
struct QuantisedField {
    UINT channel;
    float maximum;     // M: the largest code, 2^n − 1 unsigned or 2^(n−1) − 1 signed
    float reciprocal;  // the single nearest 1/M
    INT low;           // 0, or −M in the signed kinds (for every field of those formats)
};

// A code in [low, M]: q kept when low ≤ q < M, low below, M otherwise (NaN too).
inline INT ClampCode(double q, const QuantisedField& field)
{
    const double high = field.maximum;
    return field.low <= q && q < high ? static_cast<INT>(q) : (q < field.low ? field.low : static_cast<INT>(high));
}

// Each channel's M and clamping range, by colour channel; M is 0 for a channel that no field
// stores, which then quantises to 0 and is not used.
struct ChannelLimits {
    float maximum[4];
    float low[4];
};

// Without carried error: v = value × M and v + t each round once to single precision, which the
// single-precision operations do exactly (double carries more than twice single's bits, so the
// double-precision steps they stand for round the same). Clamping before the truncation gives the
// truncation of the clamped value and keeps the conversion in range. Where SSE2 is the baseline the
// four channels go together, with the same operations lane by lane: the minimum takes M for NaN, as
// the clamp does.
#if defined(__SSE2__)
inline __m128i QuantiseOrderedLanes(__m128 color, __m128 threshold, __m128 maximum, __m128 low)
{
    const __m128 s = _mm_add_ps(_mm_mul_ps(color, maximum), threshold);
    return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(s, maximum), low));
}
#endif

inline void QuantiseOrdered(const Color& color, float threshold, const ChannelLimits& limits, INT (&codes)[4])
{
#if defined(__SSE2__)
    const __m128i lanes = QuantiseOrderedLanes(_mm_loadu_ps(color.channel), _mm_set1_ps(threshold),
                                               _mm_loadu_ps(limits.maximum), _mm_loadu_ps(limits.low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), lanes);
#else
    for (UINT c = 0; c < 4; ++c) {
        const float v = runtime::RoundToSingle(color.channel[c] * limits.maximum[c]);
        const float s = runtime::RoundToSingle(v + threshold);
        const float high = limits.maximum[c], low = limits.low[c];
        codes[c] = static_cast<INT>(low <= s && s < high ? s : (s < low ? low : high));
    }
#endif
}

// The i-th pixel a row processes, left to right on even rows and right to left on odd ones, takes
// entry (slice & 3) + (i & 3) of threshold row (row & 3). Without diffusion the order changes
// nothing else, so a left-to-right pass takes pixel x's threshold from here, by x & 3.
inline void ThresholdsByColumn(const RowCodec& codec, UINT row, UINT slice, float (&byColumn)[4])
{
    const float* entries = codec.thresholds->rows[row & 3] + (slice & 3);
    for (UINT x = 0; x < 4; ++x) byColumn[x] = entries[(row & 1) == 0 ? x : (codec.width - 1 - x) & 3];
}

// Serpentine quantisation with error diffusion: the errors of the row below go to diffusion[x + 1],
// the carry to the next pixel processed.
class DiffusingQuantiser {
public:
    DiffusingQuantiser(RowCodec& codec, UINT row, UINT slice)
        : entries_(codec.thresholds->rows[row & 3] + (slice & 3)), diffusion_(codec.diffusionRow),
          direction_((row & 1) == 0 ? 1 : -1)
    {
    }

    // Adds the errors the previous row left below each pixel of `row` to the channels that get
    // quantised, then clears them all for this row's errors.
    static void TakeErrors(RowCodec& codec, Color* row, const QuantisedField* fields, UINT fieldCount)
    {
        Color* diffusion = codec.diffusionRow;
        for (UINT x = 0; x < codec.width; ++x)
            for (UINT f = 0; f < fieldCount; ++f) {
                float& value = row[x].channel[fields[f].channel];
                value = runtime::RoundToSingle(static_cast<double>(value) + diffusion[x + 1].channel[fields[f].channel]);
            }
        for (UINT x = 0; x < codec.width + 2; ++x) diffusion[x] = Color{};
    }

    INT direction() const { return direction_; }
    void StartPixel(UINT processed) { threshold_ = entries_[processed & 3]; }

    // The code of `field` for pixel x; its error goes below (3/16 behind, 5/16 under, 1/16 ahead)
    // and 7/16 ahead through the carry. The error uses the code before clamping, so clamping adds
    // none; a value that is not finite carries none.
    INT Quantise(UINT x, float value, const QuantisedField& field)
    {
        const UINT c = field.channel;
        const double v = runtime::RoundToSingle((static_cast<double>(value) + carry_[c]) * field.maximum);
        const double q = runtime::TruncateTowardZero(runtime::RoundToSingle(v + threshold_));
        double error = (v - q) * field.reciprocal;
        if (error != error) error = 0;
        Spread(diffusion_[x + 1 - direction_].channel[c], 3.0 / 16 * error);
        Spread(diffusion_[x + 1].channel[c], 5.0 / 16 * error);
        Spread(diffusion_[x + 1 + direction_].channel[c], 1.0 / 16 * error);
        carry_[c] = runtime::RoundToSingle(7.0 / 16 * error);
        return ClampCode(q, field);
    }

private:
    static void Spread(float& entry, double share) { entry = runtime::RoundToSingle(entry + share); }

    const float* entries_;
    Color* diffusion_;
    INT direction_;
    float threshold_ = 0;
    float carry_[4] = {};
};

}  // namespace pixelconv
