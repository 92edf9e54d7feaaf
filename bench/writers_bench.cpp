// The writers of the module's own file formats (DDS, TGA, PFM, Radiance HDR) on a 1920 × 1080 frame
// of a photograph (Debian's mate-backgrounds) through a file stream that replaces the file when
// closed, each against the limit of capture_limit.h for its own output bytes, measured in the same
// iterations. Rows lie at a surface's pitch (64 bytes of padding, written row by row) or packed.
// The HDR writer is also timed against stb_image_write's (Debian's libstb-dev, a benchmark peer
// only) on the same packed floats, with both files' sizes.
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/capture_limit.h"
#include "imagesave/writers/dds_writer.h"
#include "imagesave/file_formats.h"
#include "imagesave/writers/hdr_writer.h"
#include "imagesave/writers/pfm_writer.h"
#include "imagesave/writers/tga_writer.h"

namespace {

constexpr UINT kWidth = 1920, kHeight = 1080;

// The top left 1920 × 1080 of the first photograph found, as 8-bit red, green, blue.
const std::vector<unsigned char>& PhotographRgb()
{
    static const std::vector<unsigned char> rgb = [] {
        const char* const photographs[] = {
            "/usr/share/backgrounds/mate/nature/Garden.jpg",
            "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
            "/usr/share/backgrounds/mate/nature/Aqua.jpg",
        };
        for (const char* path : photographs) {
            int width = 0, height = 0, channels = 0;
            unsigned char* pixels = stbi_load(path, &width, &height, &channels, 3);
            if (pixels == nullptr) continue;
            if (width >= static_cast<int>(kWidth) && height >= static_cast<int>(kHeight)) {
                std::vector<unsigned char> frame(std::size_t{kWidth} * kHeight * 3);
                for (UINT y = 0; y < kHeight; ++y)
                    std::memcpy(&frame[std::size_t{y} * kWidth * 3], pixels + std::size_t{y} * width * 3, kWidth * 3);
                stbi_image_free(pixels);
                return frame;
            }
            stbi_image_free(pixels);
        }
        std::fprintf(stderr, "no photograph found (Debian's mate-backgrounds)\n");
        std::exit(1);
    }();
    return rgb;
}

// One pixel of the photograph in a writer's input format.
void ToX8R8G8B8(const unsigned char* rgb, BYTE* to) { to[0] = rgb[2], to[1] = rgb[1], to[2] = rgb[0], to[3] = 0xFF; }
void ToR8G8B8(const unsigned char* rgb, BYTE* to) { to[0] = rgb[2], to[1] = rgb[1], to[2] = rgb[0]; }
// Linear light up to 4, so that HDR's exponents and PFM's floats vary as a rendering's would.
void ToA32B32G32R32F(const unsigned char* rgb, BYTE* to)
{
    const float channels[4] = {rgb[0] * rgb[0] / 16256.0f, rgb[1] * rgb[1] / 16256.0f, rgb[2] * rgb[2] / 16256.0f, 1.0f};
    std::memcpy(to, channels, sizeof channels);
}

struct WriterCase {
    const char* name;
    imagesave::ImageWriter writer;
    DWORD format;  // what the save front end hands this writer for the photograph
    UINT bytesPerPixel;
    void (*convert)(const unsigned char* rgb, BYTE* to);
};

constexpr WriterCase kWriters[] = {
    {"dds", imagesave::WriteDds, D3DFMT_X8R8G8B8, 4, ToX8R8G8B8},
    {"tga", imagesave::WriteTga, D3DFMT_R8G8B8, 3, ToR8G8B8},
    {"pfm", imagesave::WritePfm, D3DFMT_A32B32G32R32F, 16, ToA32B32G32R32F},
    {"hdr", imagesave::WriteHdr, D3DFMT_A32B32G32R32F, 16, ToA32B32G32R32F},
};

bool Save(const WriterCase& writer, const imagesave::ImageRecord& record, const std::string& path)
{
    imagesave::OutputStream stream;
    HRESULT result = stream.Open(path.c_str(), imagesave::TargetKind::NarrowPath);
    if (SUCCEEDED(result)) result = writer.writer(record, stream);
    if (SUCCEEDED(result)) result = stream.Close();
    else stream.Discard();
    return SUCCEEDED(result);
}

// Arguments: the row of kWriters, the bytes between a row's end and the next row's start.
void WriteThroughFileStream(benchmark::State& state)
{
    const WriterCase& writer = kWriters[state.range(0)];
    const UINT pitch = kWidth * writer.bytesPerPixel + static_cast<UINT>(state.range(1));
    std::vector<BYTE> pixels(std::size_t{pitch} * kHeight, 0xCD);
    const std::vector<unsigned char>& rgb = PhotographRgb();
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            writer.convert(&rgb[(std::size_t{y} * kWidth + x) * 3], &pixels[std::size_t{y} * pitch + x * writer.bytesPerPixel]);
    imagesave::ImageRecord record;
    record.format = writer.format;
    record.data = pixels.data();
    record.width = kWidth, record.height = kHeight, record.depth = 1;
    record.box = {0, 0, kWidth, kHeight, 0, 1};
    record.rowPitch = pitch;
    record.slicePitch = pitch * kHeight;

    const std::string path = bench::BenchPath(writer.name), limitPath = bench::BenchPath("writer-limit");
    struct stat written {};
    if (!Save(writer, record, path) || stat(path.c_str(), &written) != 0) {
        state.SkipWithError("the writer failed");
        return;
    }
    const std::vector<char> sameBytes(static_cast<std::size_t>(written.st_size), 'x');
    bench::MeasureAgainstLimit(
        state, [&] { if (!Save(writer, record, path)) state.SkipWithError("the writer failed"); },
        [&] { if (!bench::WriteReplacingFile(limitPath, sameBytes)) state.SkipWithError("the limit's write failed"); });
    state.SetLabel(writer.name);
    state.counters["MB"] = static_cast<double>(sameBytes.size()) / 1e6;
    unlink(path.c_str());
    unlink(limitPath.c_str());
}

BENCHMARK(WriteThroughFileStream)
    ->ArgNames({"writer", "padding"})
    ->ArgsProduct({{0, 1, 2, 3}, {64, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The module's HDR writer through a file stream against stbi_write_hdr on the same packed floats
// (red, green, blue and alpha, which it drops), each writing its own file; `limit_ms` is
// stb_image_write's time and `ratio` the module's over it.
void HdrAgainstStbImageWrite(benchmark::State& state)
{
    const WriterCase& writer = kWriters[3];
    std::vector<BYTE> pixels(std::size_t{kWidth} * kHeight * 16);
    const std::vector<unsigned char>& rgb = PhotographRgb();
    for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) writer.convert(&rgb[i * 3], &pixels[i * 16]);
    imagesave::ImageRecord record;
    record.format = writer.format;
    record.data = pixels.data();
    record.width = kWidth, record.height = kHeight, record.depth = 1;
    record.box = {0, 0, kWidth, kHeight, 0, 1};
    record.rowPitch = kWidth * 16;
    record.slicePitch = record.rowPitch * kHeight;
    const std::string path = bench::BenchPath("hdr"), stbPath = bench::BenchPath("hdr-stb");
    const auto* floats = reinterpret_cast<const float*>(pixels.data());
    bench::MeasureAgainstLimit(
        state, [&] { if (!Save(writer, record, path)) state.SkipWithError("the writer failed"); },
        [&] { if (stbi_write_hdr(stbPath.c_str(), kWidth, kHeight, 4, floats) == 0) state.SkipWithError("stb_image_write failed"); });
    struct stat ours {}, theirs {};
    if (stat(path.c_str(), &ours) != 0 || stat(stbPath.c_str(), &theirs) != 0) state.SkipWithError("no file");
    state.counters["MB"] = static_cast<double>(ours.st_size) / 1e6;
    state.counters["stb_MB"] = static_cast<double>(theirs.st_size) / 1e6;
    unlink(path.c_str());
    unlink(stbPath.c_str());
}

BENCHMARK(HdrAgainstStbImageWrite)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
