// A 1920 × 1080 A8R8G8B8 frame resampled to 1280 × 720 through ConvertRegion with the triangle and
// the linear filter, each timed against stb_image_resize on the same frame in the same iterations
// (`limit_ms`, `ratio`): its box and triangle filters on bytes, and its triangle filter on floats.
// The goal is a triangle filter faster than stb_image_resize's (ratio below 1). stb_image_resize is
// a benchmark peer only, linked here and nowhere else.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <stb_image_resize.h>

#include "bench/frames.h"
#include "bench/measure.h"
#include "pixelconv/driver/pixel_converter.h"

namespace {

// A two-thirds scale on both axes: 1920 × 2/3 = 1280 and 1080 × 2/3 = 720.
constexpr UINT kWidth = 1920, kHeight = 1080, kOutWidth = 1280, kOutHeight = 720;

// Returns a new frame on each call; Resample builds it once, before any timing.
std::vector<BYTE> Frame() { return GradientFrame(kWidth, kHeight, false); }

// Which stb_image_resize call the limit runs: filter and sample type.
enum class Peer { BoxBytes, TriangleBytes, TriangleFloats };

// `flags` go straight to ConvertRegion and set our filter and mirroring; `peer` only picks
// stb_image_resize's call.
void Resample(benchmark::State& state, DWORD flags, Peer peer)
{
    std::vector<BYTE> source = Frame();
    // Four bytes per output pixel: 1280 × 720 × 4 = 3,686,400 bytes each.
    std::vector<BYTE> ours(std::size_t{kOutWidth} * kOutHeight * 4), theirs(ours.size());
    // One float per channel, so theirFloats has as many elements as `ours` has bytes.
    std::vector<float> sourceFloats(source.size()), theirFloats(ours.size());
    // Bytes scaled into [0, 1] before timing, so the float peer resamples the same image and this
    // work stays out of its time.
    for (std::size_t i = 0; i < source.size(); ++i) sourceFloats[i] = source[i] / 255.0f;
    // The two boxes differ in size, and that difference is what makes ConvertRegion resample.
    const pixelconv::PixelBox sourceBox{0, 0, kWidth, kHeight, 0, 1}, destBox{0, 0, kOutWidth, kOutHeight, 0, 1};
    // Packed rows: pitch 1920 × 4 = 7,680 bytes.
    pixelconv::ConversionRegion sourceRegion{source.data(), D3DFMT_A8R8G8B8, kWidth * 4, kWidth * kHeight * 4, sourceBox,
                                             sourceBox, 0, 0, 0, 0, nullptr};
    pixelconv::ConversionRegion destRegion{ours.data(), D3DFMT_A8R8G8B8, kOutWidth * 4, kOutWidth * kOutHeight * 4, destBox,
                                           destBox, 0, 0, 0, 0, nullptr};
    pixelconv::PixelConverter converter;
    // `seconds` is our conversion's total only; the stb_image_resize call's time goes to
    // `limit_ms`.
    const double seconds = bench::MeasureAgainstLimit(
        state,
        [&] {
            if (FAILED(pixelconv::ConvertRegion(converter, destRegion, sourceRegion, flags)))
                state.SkipWithError("conversion failed");
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            int done = 0;
            if (peer == Peer::TriangleFloats) {
                // Strides are in bytes: 4 channels × 4 bytes per float = 16 bytes per pixel. No
                // alpha handling, clamped edges and a linear colour space, so no sRGB conversion
                // is timed.
                done = stbir_resize_float_generic(sourceFloats.data(), kWidth, kHeight, kWidth * 16, theirFloats.data(),
                                                  kOutWidth, kOutHeight, kOutWidth * 16, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                                                  STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
                benchmark::DoNotOptimize(theirFloats.data());
            } else {
                // The same settings as the float call, with 4 bytes per pixel and the filter
                // chosen by `peer`.
                done = stbir_resize_uint8_generic(source.data(), kWidth, kHeight, kWidth * 4, theirs.data(), kOutWidth,
                                                  kOutHeight, kOutWidth * 4, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                                  peer == Peer::BoxBytes ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE,
                                                  STBIR_COLORSPACE_LINEAR, nullptr);
                benchmark::DoNotOptimize(theirs.data());
            }
            // A zero result from either call is reported as failure.
            if (!done) state.SkipWithError("stb_image_resize failed");
        });
    // Counts source pixels, not output pixels: 1920 × 1080 = 2,073,600 per iteration, so 200
    // iterations in 1 s give about 414.7.
    state.counters["Mpixel_per_s"] = static_cast<double>(state.iterations()) * kWidth * kHeight / seconds / 1e6;
}

using pixelconv::ConversionFlags::FilterLinear;
using pixelconv::ConversionFlags::FilterTriangle;
// Both mirror flags together; the peer is not mirrored, so this case adds the cost of mirroring
// against the same limit.
constexpr DWORD kMirrored = pixelconv::ConversionFlags::MirrorU | pixelconv::ConversionFlags::MirrorV;

// Our triangle filter against each of stb_image_resize's three forms.
void TriangleAgainstStbTriangleBytes(benchmark::State& state) { Resample(state, FilterTriangle, Peer::TriangleBytes); }
void TriangleAgainstStbTriangleFloats(benchmark::State& state) { Resample(state, FilterTriangle, Peer::TriangleFloats); }
void TriangleAgainstStbBoxBytes(benchmark::State& state) { Resample(state, FilterTriangle, Peer::BoxBytes); }
void MirroredTriangleAgainstStbTriangleBytes(benchmark::State& state)
{
    Resample(state, FilterTriangle | kMirrored, Peer::TriangleBytes);
}
// Our linear filter, against the byte triangle peer.
void LinearAgainstStbTriangleBytes(benchmark::State& state) { Resample(state, FilterLinear, Peer::TriangleBytes); }

// Manual time: each reported time is our conversion's alone, with stb_image_resize's beside it as
// `limit_ms`.
BENCHMARK(TriangleAgainstStbTriangleBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TriangleAgainstStbTriangleFloats)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TriangleAgainstStbBoxBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MirroredTriangleAgainstStbTriangleBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LinearAgainstStbTriangleBytes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
