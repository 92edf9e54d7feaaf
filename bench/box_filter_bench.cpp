// The 2:1 box reduction of a 1920 × 1080 A8R8G8B8 frame through ConvertRegion: the integer path with
// each routine choice (the integer four-channel routine, the MMX routine) and the colour path with
// Dither, each timed against a plain C average of each 2 × 2 group in the same iterations
// (`limit_ms`, `ratio`). The goal: the integer path within 1.2 times the plain average.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/frames.h"
#include "bench/measure.h"
#include "pixelconv/resampling/halve_packed.h"
#include "pixelconv/driver/pixel_converter.h"

namespace {

constexpr UINT kWidth = 1920, kHeight = 1080;

std::vector<BYTE> Frame() { return GradientFrame(kWidth, kHeight, true); }

// The plain loop: each byte of each 2 × 2 group summed, plus 2, shifted down by 2.
void PlainAverage(BYTE* dest, const BYTE* source)
{
    const std::size_t sourcePitch = std::size_t{kWidth} * 4, destPitch = std::size_t{kWidth / 2} * 4;
    for (UINT y = 0; y < kHeight / 2; ++y) {
        const BYTE* top = source + 2 * y * sourcePitch;
        const BYTE* bottom = top + sourcePitch;
        BYTE* out = dest + y * destPitch;
        for (UINT x = 0; x < kWidth / 2; ++x)
            for (UINT c = 0; c < 4; ++c)
                out[4 * x + c] =
                    static_cast<BYTE>((top[8 * x + c] + top[8 * x + 4 + c] + bottom[8 * x + c] + bottom[8 * x + 4 + c] + 2) >> 2);
    }
}

enum class Path { Integer, Mmx, ColourDithered };

void HalveFrame(benchmark::State& state, Path path)
{
    const std::vector<BYTE> source = Frame();
    std::vector<BYTE> ours(std::size_t{kWidth / 2} * (kHeight / 2) * 4), plain(ours.size());
    const pixelconv::PixelBox sourceBox{0, 0, kWidth, kHeight, 0, 1}, destBox{0, 0, kWidth / 2, kHeight / 2, 0, 1};
    pixelconv::ConversionRegion sourceRegion{const_cast<BYTE*>(source.data()), D3DFMT_A8R8G8B8, kWidth * 4, kWidth * kHeight * 4,
                                             sourceBox, sourceBox, 0, 0, 0, 0, nullptr};
    pixelconv::ConversionRegion destRegion{ours.data(), D3DFMT_A8R8G8B8, kWidth / 2 * 4, kWidth * kHeight, destBox, destBox, 0, 0, 0,
                                           0, nullptr};
    pixelconv::testing::ChooseHalvingRoutines(path == Path::Mmx);
    const DWORD flags = pixelconv::ConversionFlags::FilterBox | (path == Path::ColourDithered ? pixelconv::ConversionFlags::Dither : 0);
    pixelconv::PixelConverter converter;
    bench::MeasureAgainstLimit(
        state,
        [&] {
            if (FAILED(pixelconv::ConvertRegion(converter, destRegion, sourceRegion, flags))) state.SkipWithError("conversion failed");
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            PlainAverage(plain.data(), source.data());
            benchmark::DoNotOptimize(plain.data());
        });
    if (path != Path::ColourDithered && ours != plain) state.SkipWithError("the integer path differs from the plain average");
    pixelconv::testing::ResetHalvingRoutines();
}

void IntegerPath(benchmark::State& state) { HalveFrame(state, Path::Integer); }
void MmxPath(benchmark::State& state) { HalveFrame(state, Path::Mmx); }
void ColourPathDithered(benchmark::State& state) { HalveFrame(state, Path::ColourDithered); }

BENCHMARK(IntegerPath)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MmxPath)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ColourPathDithered)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
