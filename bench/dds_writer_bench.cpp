// WriteDds of a 1920 × 1080 X8R8G8B8 frame of a photograph (Debian's mate-backgrounds) through a
// file stream that replaces the file when closed, against the limit of capture_limit.h for the
// same bytes, measured in the same iterations: rows at a surface's pitch (written row by row) and
// packed (one write).
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>

#include "bench/capture_limit.h"
#include "imagesave/dds_writer.h"

namespace {

constexpr UINT kWidth = 1920, kHeight = 1080;

// The top left 1920 × 1080 of the first photograph found, as X8R8G8B8 rows `pitch` bytes apart.
std::vector<BYTE> PhotographFrame(UINT pitch)
{
    const char* const photographs[] = {
        "/usr/share/backgrounds/mate/nature/Garden.jpg",
        "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
        "/usr/share/backgrounds/mate/nature/Aqua.jpg",
    };
    for (const char* path : photographs) {
        int width = 0, height = 0, channels = 0;
        unsigned char* rgba = stbi_load(path, &width, &height, &channels, 4);
        if (rgba == nullptr) continue;
        if (width < static_cast<int>(kWidth) || height < static_cast<int>(kHeight)) {
            stbi_image_free(rgba);
            continue;
        }
        std::vector<BYTE> frame(std::size_t{pitch} * kHeight, 0xCD);
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                const unsigned char* from = rgba + (std::size_t{y} * width + x) * 4;
                BYTE* to = &frame[std::size_t{y} * pitch + x * 4];
                to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = 0xFF;  // blue, green, red, X
            }
        stbi_image_free(rgba);
        return frame;
    }
    std::fprintf(stderr, "no photograph found (Debian's mate-backgrounds)\n");
    std::exit(1);
}

// Argument: the bytes between a row's end and the next row's start.
void WriteDdsThroughFileStream(benchmark::State& state)
{
    const UINT pitch = kWidth * 4 + static_cast<UINT>(state.range(0));
    std::vector<BYTE> pixels = PhotographFrame(pitch);
    imagesave::ImageRecord record;
    record.format = D3DFMT_X8R8G8B8;
    record.data = pixels.data();
    record.width = kWidth, record.height = kHeight, record.depth = 1;
    record.box = {0, 0, kWidth, kHeight, 0, 1};
    record.rowPitch = pitch;

    const std::vector<char> sameBytes(128 + std::size_t{kWidth} * 4 * kHeight, 'x');
    const std::string path = bench::BenchPath("writedds"), limitPath = bench::BenchPath("writedds-limit");
    bench::MeasureAgainstLimit(
        state,
        [&] {
            imagesave::OutputStream stream;
            HRESULT result = stream.Open(path.c_str(), imagesave::TargetKind::NarrowPath);
            if (SUCCEEDED(result)) result = imagesave::WriteDds(record, stream);
            if (SUCCEEDED(result)) result = stream.Close();
            if (FAILED(result)) state.SkipWithError("WriteDds failed");
        },
        [&] {
            if (!bench::WriteReplacingFile(limitPath, sameBytes)) state.SkipWithError("the limit's write failed");
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sameBytes.size()));
    unlink(path.c_str());
    unlink(limitPath.c_str());
}

BENCHMARK(WriteDdsThroughFileStream)->ArgName("padding")->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
