// WriteJpeg and WritePng of a 1920 × 1080 X8R8G8B8 frame of a photograph (Debian's
// mate-backgrounds), each saved to a file through the stream as a capture is, against the limit of
// capture_limit.h for its own output bytes; then Pillow saves the same pixels with the same settings
// (pillow_writers.py beside this file, run with Debian's python3) and prints its figures beside ours.
// The PNG writer's choice of deflate is measured too: zlib's fastest level against libdeflate's on
// the filtered bytes the writer deflates.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/capture_limit.h"
#include "imagesave/file_formats.h"
#include "imagesave/writers/linked_writers.h"
#include "platform/d3d9.h"

// After the platform's declarations: the library's headers define TRUE and FALSE as macros.
#include <jpeglib.h>

namespace {

constexpr UINT kWidth = 1920, kHeight = 1080;

const char* const kPhotographs[] = {
    "/usr/share/backgrounds/mate/nature/Garden.jpg",
    "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
    "/usr/share/backgrounds/mate/nature/Aqua.jpg",
};

// The centre 1920 × 1080 of the first photograph there is, in a block whose pitch is wider than its
// rows, as a surface's is.
struct Frame {
    std::string name;
    UINT pitch = kWidth * 4 + 64;
    std::vector<BYTE> pixels;
    imagesave::ImageRecord record;
};

bool LoadPhotograph(const char* path, Frame& frame)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&decoder);
    const UINT width = decoder.output_width, height = decoder.output_height;
    std::vector<BYTE> whole(std::size_t{width} * height * 4);
    while (decoder.output_scanline < height) {
        JSAMPROW row = whole.data() + std::size_t{decoder.output_scanline} * width * 4;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    std::fclose(file);
    if (width < kWidth || height < kHeight) return false;
    frame.name = path;
    frame.pixels.assign(std::size_t{frame.pitch} * kHeight, 0);
    const UINT left = (width - kWidth) / 2, top = (height - kHeight) / 2;
    for (UINT y = 0; y < kHeight; ++y)
        std::copy_n(&whole[(std::size_t{top + y} * width + left) * 4], kWidth * 4, &frame.pixels[std::size_t{y} * frame.pitch]);
    frame.record.format = D3DFMT_X8R8G8B8;
    frame.record.data = frame.pixels.data();
    frame.record.width = kWidth, frame.record.height = kHeight, frame.record.depth = 1;
    frame.record.box = {0, 0, kWidth, kHeight, 0, 1};
    frame.record.rowPitch = frame.pitch;
    return true;
}

const Frame& Photograph()
{
    static const Frame frame = [] {
        Frame loaded;
        for (const char* path : kPhotographs)
            if (LoadPhotograph(path, loaded)) return loaded;
        std::fprintf(stderr, "no photograph of at least 1920 x 1080 found (Debian's mate-backgrounds)\n");
        std::exit(1);
    }();
    return frame;
}

// A save as a capture makes it: the stream opened on the file, the writer, and the close that puts
// the new file in the old one's place.
HRESULT Save(imagesave::ImageWriter writer, const std::string& path)
{
    imagesave::OutputStream stream;
    HRESULT result = stream.Open(path.c_str(), imagesave::TargetKind::NarrowPath);
    if (SUCCEEDED(result)) result = writer(Photograph().record, stream);
    if (FAILED(result)) return result;
    return stream.Close();
}

std::size_t OutputBytes(imagesave::ImageWriter writer)
{
    imagesave::OutputStream stream;
    if (FAILED(stream.Open(nullptr, imagesave::TargetKind::MemoryBuffer)) || FAILED(writer(Photograph().record, stream)))
        return 0;
    return stream.committed;
}

void SaveAgainstLimit(benchmark::State& state, imagesave::ImageWriter writer, const char* name)
{
    const std::size_t bytes = OutputBytes(writer);
    if (bytes == 0) {
        state.SkipWithError("the writer failed");
        return;
    }
    const std::vector<char> sameBytes(bytes, 'x');
    const std::string path = bench::BenchPath(name), limitPath = bench::BenchPath((std::string(name) + "-limit").c_str());
    bench::MeasureAgainstLimit(
        state, [&] { if (FAILED(Save(writer, path))) state.SkipWithError("the save failed"); },
        [&] { if (!bench::WriteReplacingFile(limitPath, sameBytes)) state.SkipWithError("the limit's write failed"); });
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetLabel(Photograph().name);
    unlink(path.c_str());
    unlink(limitPath.c_str());
}

void WriteJpegOfAPhotograph(benchmark::State& state) { SaveAgainstLimit(state, imagesave::WriteJpeg, "writejpeg"); }
void WritePngOfAPhotograph(benchmark::State& state) { SaveAgainstLimit(state, imagesave::WritePng, "writepng"); }

BENCHMARK(WriteJpegOfAPhotograph)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(WritePngOfAPhotograph)->Unit(benchmark::kMillisecond)->UseManualTime();

// The filtered rows inside the writer's PNG file: its IDAT pieces inflated.
const std::vector<BYTE>& FilteredPhotograph()
{
    static const std::vector<BYTE> filtered = [] {
        imagesave::OutputStream stream;
        std::vector<BYTE> zlib, rows(std::size_t{kWidth * 3 + 1} * kHeight);
        if (FAILED(stream.Open(nullptr, imagesave::TargetKind::MemoryBuffer)) ||
            FAILED(imagesave::WritePng(Photograph().record, stream)))
            return std::vector<BYTE>{};
        const BYTE* file = static_cast<const BYTE*>(stream.memory->GetData());
        for (std::size_t at = 8; at + 12 <= stream.committed;) {
            const std::size_t length = std::size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
            if (std::equal(file + at + 4, file + at + 8, "IDAT")) zlib.insert(zlib.end(), file + at + 8, file + at + 8 + length);
            at += 12 + length;
        }
        uLongf size = rows.size();
        if (uncompress(rows.data(), &size, zlib.data(), zlib.size()) != Z_OK || size != rows.size()) return std::vector<BYTE>{};
        return rows;
    }();
    return filtered;
}

// Deflates the filtered photograph into a zlib stream; `MB` is the stream's size.
template <typename Deflate>
void DeflateFilteredPhotograph(benchmark::State& state, Deflate deflate)
{
    const std::vector<BYTE>& filtered = FilteredPhotograph();
    if (filtered.empty()) {
        state.SkipWithError("the writer's file could not be read back");
        return;
    }
    std::vector<BYTE> out(compressBound(filtered.size()) + 1024);
    std::size_t bytes = 0;
    for (auto _ : state) bytes = deflate(filtered, out);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void ZlibLevel1(benchmark::State& state)
{
    DeflateFilteredPhotograph(state, [](const std::vector<BYTE>& in, std::vector<BYTE>& out) {
        uLongf size = out.size();
        return compress2(out.data(), &size, in.data(), in.size(), 1) == Z_OK ? std::size_t{size} : 0;
    });
}

void LibdeflateLevel1(benchmark::State& state)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    DeflateFilteredPhotograph(state, [&](const std::vector<BYTE>& in, std::vector<BYTE>& out) {
        return libdeflate_zlib_compress(compressor, in.data(), in.size(), out.data(), out.size());
    });
    libdeflate_free_compressor(compressor);
}

BENCHMARK(ZlibLevel1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibdeflateLevel1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's red, green and blue for Pillow, then its report.
void RunPillow()
{
    const Frame& frame = Photograph();
    const std::string raw = bench::BenchPath("photograph.rgb");
    std::vector<BYTE> rgb;
    rgb.reserve(std::size_t{kWidth} * kHeight * 3);
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            const BYTE* pixel = &frame.pixels[std::size_t{y} * frame.pitch + x * 4];
            rgb.insert(rgb.end(), {pixel[2], pixel[1], pixel[0]});
        }
    FILE* file = std::fopen(raw.c_str(), "wb");
    if (file == nullptr || std::fwrite(rgb.data(), 1, rgb.size(), file) != rgb.size()) {
        std::fprintf(stderr, "the frame for Pillow could not be written\n");
        if (file != nullptr) std::fclose(file);
        return;
    }
    std::fclose(file);
    std::fflush(stdout);
    const std::string command = "/usr/bin/python3 " RUZERIZ_PILLOW_WRITERS " " + raw + " " + std::to_string(kWidth) + " " +
                                std::to_string(kHeight);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "Pillow's run failed (Debian's python3-pil)\n");
    unlink(raw.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RunPillow();
    return 0;
}
