// A 1920 × 1080 YUY2 frame converted to R8G8B8 through ConvertRegion (no filter, no dithering), timed
// against the same frame converted by libswscale's YUYV422 to RGB24 path in the same iterations
// (`limit_ms`, `ratio`): the goal is a ratio of at most 2. libswscale is a benchmark peer only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench/measure.h"
#include "pixelconv/driver/pixel_converter.h"

namespace {

// Output is the same size as the input, so both sides only change the pixel format and neither
// scales.
constexpr UINT kWidth = 1920, kHeight = 1080;

// Smooth luma and chroma gradients with noise in the low bits, as a decoded video frame has.
std::vector<BYTE> Yuy2Frame()
{
    // YUY2 packs two pixels into four bytes, two bytes per pixel on average: 1920 × 1080 × 2 =
    // 4,147,200 bytes.
    std::vector<BYTE> frame(std::size_t{kWidth} * kHeight * 2);
    // A fixed seed, so every run converts the same bytes.
    std::uint32_t state = 2463534242u;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; x += 2) {
            // One xorshift step per pixel pair; its four bytes give each channel its own 3-bit
            // noise.
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            BYTE* pair = &frame[(std::size_t{y} * kWidth + x) * 2];
            // Bytes 0 and 2 are the two pixels' luma, kept in 16 … 235: at x = 1918, 1918 × 219 /
            // 1920 = 218, plus noise 7 gives 225, and % 220 wraps it to 5, so 21.
            pair[0] = static_cast<BYTE>(16 + (x * 219 / kWidth + (state & 7)) % 220);
            // Bytes 1 and 3 are the pair's chroma, kept in 16 … 240 by the % 225.
            pair[1] = static_cast<BYTE>(16 + (y * 224 / kHeight + (state >> 8 & 7)) % 225);
            pair[2] = static_cast<BYTE>(16 + ((x + 1) * 219 / kWidth + (state >> 16 & 7)) % 220);
            pair[3] = static_cast<BYTE>(16 + ((x + y) * 112 / kWidth + (state >> 24 & 7)) % 225);
        }
    return frame;
}

// `scalerFlags` goes only to sws_getContext; the two benchmarks differ in nothing else.
void Yuy2ToR8G8B8(benchmark::State& state, int scalerFlags)
{
    std::vector<BYTE> source = Yuy2Frame();
    // Separate outputs, so neither side overwrites the other's result; 3 bytes per pixel.
    std::vector<BYTE> ours(std::size_t{kWidth} * kHeight * 3), theirs(ours.size());
    const pixelconv::PixelBox box{0, 0, kWidth, kHeight, 0, 1};
    pixelconv::ConversionRegion sourceRegion{source.data(), D3DFMT_YUY2, kWidth * 2, kWidth * kHeight * 2, box, box, 0, 0, 0, 0,
                                             nullptr};
    pixelconv::ConversionRegion destRegion{ours.data(), D3DFMT_R8G8B8, kWidth * 3, kWidth * kHeight * 3, box, box, 0, 0, 0, 0,
                                           nullptr};
    SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_RGB24, scalerFlags,
                                        nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
        state.SkipWithError("no libswscale context");
        return;
    }
    // YUYV422 and RGB24 are packed into a single plane, so only plane 0 is set; the unused planes
    // are null with stride 0.
    const std::uint8_t* const sourcePlanes[4] = {source.data(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {static_cast<int>(kWidth * 2), 0, 0, 0};
    std::uint8_t* const destPlanes[4] = {theirs.data(), nullptr, nullptr, nullptr};
    const int destStrides[4] = {static_cast<int>(kWidth * 3), 0, 0, 0};
    // Built once outside the timed work and reused in every iteration.
    pixelconv::PixelConverter converter;
    const double seconds = bench::MeasureAgainstLimit(
        state,
        [&] {
            if (FAILED(pixelconv::ConvertRegion(converter, destRegion, sourceRegion, pixelconv::ConversionFlags::FilterNone)))
                state.SkipWithError("conversion failed");
            // Marks the output as used so the conversion is not discarded as dead work.
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            // Slice start 0 and height kHeight hand libswscale the whole frame in one call.
            sws_scale(scaler, sourcePlanes, sourceStrides, 0, kHeight, destPlanes, destStrides);
            benchmark::DoNotOptimize(theirs.data());
        });
    // Freed only after the last iteration's limit has run.
    sws_freeContext(scaler);
    // `seconds` is our conversion's total only: 100 iterations in 0.5 s give 100 × 2,073,600 / 0.5
    // / 1e6 ≈ 414.7.
    state.counters["Mpixel_per_s"] = static_cast<double>(state.iterations()) * kWidth * kHeight / seconds / 1e6;
}

// Same-size conversions timed against two libswscale interpolation settings.
void Yuy2ToR8G8B8AgainstBilinear(benchmark::State& state) { Yuy2ToR8G8B8(state, SWS_BILINEAR); }
void Yuy2ToR8G8B8AgainstPoint(benchmark::State& state) { Yuy2ToR8G8B8(state, SWS_POINT); }

// Manual time: the reported time is our conversion's, set per iteration by MeasureAgainstLimit.
BENCHMARK(Yuy2ToR8G8B8AgainstBilinear)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Yuy2ToR8G8B8AgainstPoint)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
