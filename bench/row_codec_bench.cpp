// Whole 1920 × 1080 frame conversions row by row, as the same-size conversion runs them: decode a
// source row to four-float colour, encode it with ordered dithering (and error diffusion where
// named). Each reports megapixels per second and its time against a plain memcpy of the source
// frame in the same iterations (`ratio`).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/measure.h"
#include "pixelconv/catalogue/row_codec.h"
#include "pixelconv/codecs/row_services.h"
#include "platform/memory.h"
#include "tests/support/test_image.h"

namespace {

using pixelconv::Color;
using pixelconv::RowCodec;

constexpr UINT kWidth = 1920, kHeight = 1080;

// A whole frame of one format, packed rows.
struct Frame : testsupport::Image {
    explicit Frame(DWORD format) : Image(format, kWidth, kHeight) {}
};

// A frame of smooth gradients with noise in the low bits, as a rendered frame has; the half
// frame holds values in [0, 1] too.
void Fill(Frame& frame)
{
    std::uint32_t state = 2463534242u;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            const std::uint16_t channels[4] = {static_cast<std::uint16_t>(x * 34 + (state & 0xFF)),
                                               static_cast<std::uint16_t>(y * 60 + (state >> 8 & 0xFF)),
                                               static_cast<std::uint16_t>((x + y) * 21 + (state >> 16 & 0xFF)),
                                               static_cast<std::uint16_t>(0xFFFF - (state >> 24))};
            BYTE* pixel = &frame.bytes[(std::size_t{y} * kWidth + x) * frame.bytesPerPixel];
            if (frame.format == D3DFMT_A16B16G16R16F) {
                for (int c = 0; c < 4; ++c) {
                    const std::uint16_t half = static_cast<std::uint16_t>(0x3800 + (channels[c] >> 6));  // 0.5 … 1
                    std::memcpy(pixel + 2 * c, &half, 2);
                }
            } else if (frame.format == D3DFMT_A16B16G16R16) {
                std::memcpy(pixel, channels, 8);
            } else {
                for (UINT b = 0; b < frame.bytesPerPixel; ++b) pixel[b] = static_cast<BYTE>(channels[b % 4] >> 8);
            }
        }
}

void Convert(benchmark::State& state, DWORD sourceFormat, DWORD destFormat, UINT diffuse)
{
    Frame source(sourceFormat), dest(destFormat), copy(sourceFormat);
    Fill(source);
    auto sourceRegion = source.Region(), destRegion = dest.Region({.dither = 1, .diffuse = diffuse});
    std::vector<Color> row(kWidth);
    const double seconds = bench::MeasureAgainstLimit(
        state,
        [&] {
            RowCodec* from = pixelconv::CreateRowCodec(sourceRegion);
            RowCodec* to = pixelconv::CreateRowCodec(destRegion);
            if (from == nullptr || to == nullptr || FAILED(pixelconv::PreparePair(*to, *from))) state.SkipWithError("no codecs");
            for (UINT y = 0; y < kHeight; ++y) {
                from->DecodeRow(y, 0, row.data());
                to->EncodeRow(y, 0, row.data());
            }
            benchmark::DoNotOptimize(dest.bytes.data());
            to->Destroy(runtime::kDestroyFreesMemory);
            from->Destroy(runtime::kDestroyFreesMemory);
        },
        [&] {
            std::memcpy(copy.bytes.data(), source.bytes.data(), source.bytes.size());
            benchmark::DoNotOptimize(copy.bytes.data());
        });
    state.counters["Mpixel_per_s"] = static_cast<double>(state.iterations()) * kWidth * kHeight / seconds / 1e6;
}

void A16B16G16R16ToA8R8G8B8(benchmark::State& state) { Convert(state, D3DFMT_A16B16G16R16, D3DFMT_A8R8G8B8, 0); }
void A8R8G8B8ToR5G6B5(benchmark::State& state) { Convert(state, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 0); }
void A8R8G8B8ToR5G6B5Diffused(benchmark::State& state) { Convert(state, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 1); }
void A16B16G16R16FToA8R8G8B8(benchmark::State& state) { Convert(state, D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8, 0); }

BENCHMARK(A16B16G16R16ToA8R8G8B8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(A8R8G8B8ToR5G6B5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(A8R8G8B8ToR5G6B5Diffused)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(A16B16G16R16FToA8R8G8B8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
