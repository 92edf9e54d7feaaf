// The quantiser of the integer encoders: a channel value becomes a field code through a dither
// threshold, with or without Floyd–Steinberg error diffusion, then clamped. Every step rounds to
// single precision exactly where it must and is carried out in double precision otherwise.
#pragma once

#include "pixelconv/catalogue/row_codec.h"
#include "pixelconv/lanes/float_lanes.h"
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

// Without carried error: v = value × M and v + t each round once to single precision, as the lanes'
// operations do (the double-precision steps they stand for round the same: double carries more than
// twice single's bits). Clamping before the truncation gives the truncation of the clamped value and
// keeps the conversion in range; Min takes M for NaN, as the clamp does.
inline Lanes QuantiseOrderedLanes(Lanes color, Lanes threshold, Lanes maximum, Lanes low)
{
    return Max(Min(color * maximum + threshold, maximum), low);
}

inline void QuantiseOrdered(const Color& color, float threshold, const ChannelLimits& limits, INT (&codes)[4])
{
    ToIntegers(QuantiseOrderedLanes(LoadLanes(color.channel), Splat(threshold), LoadLanes(limits.maximum),
                                    LoadLanes(limits.low)),
               codes);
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
