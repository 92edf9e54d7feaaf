// Block compression of a photograph, single thread: DXT1 and DXT5 encoding by our block routines
// beside stb_dxt (normal and high quality) and libsquish (range and cluster fit), and DXT1 decoding
// beside libsquish's. Each reports megapixels per second and, for the encoders, the PSNR of the
// result (decoded by one decoder for all) over red, green and blue, also weighted by luminance, and
// over alpha for DXT5.
//
// DXT1 takes the photograph opaque (stb_dxt's DXT1 ignores alpha); DXT5 takes it with a made-up
// alpha channel: smooth waves some 40 pixels long, a hard-edged transparent disc and an opaque bar. Our routines receive a
// row of blocks at a time, each block's 16 colours gathered from rows of four-float colour, as the
// row codec hands them over, inside one floating-point environment guard per block row, as the row
// codec holds one per row.
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb_dxt.h>
#include <stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixelconv/dxt/block_routines.h"
#include "runtime/float_environment.h"

namespace {

using pixelconv::Color;

const char* const kPhotographs[] = {
    "/usr/share/backgrounds/mate/nature/Garden.jpg",
    "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
    "/usr/share/backgrounds/mate/nature/Aqua.jpg",
};

// The photograph cropped to whole blocks, as 8-bit RGBA (opaque and with alpha) and as the rows of
// four-float colour a row codec would receive (each byte × the single nearest 1/255).
struct Picture {
    std::string name;
    int width = 0, height = 0;
    std::vector<unsigned char> opaque, withAlpha;
    std::vector<Color> opaqueColors, alphaColors;
};

std::vector<Color> ToColors(const std::vector<unsigned char>& rgba)
{
    const float step = static_cast<float>(1.0 / 255);
    std::vector<Color> colors(rgba.size() / 4);
    for (std::size_t i = 0; i < colors.size(); ++i)
        for (int c = 0; c < 4; ++c) colors[i].channel[c] = static_cast<float>(rgba[i * 4 + c] * static_cast<double>(step));
    return colors;
}

const Picture& LoadPicture()
{
    static const Picture picture = [] {
        Picture p;
        for (const char* path : kPhotographs) {
            int width, height, channels;
            unsigned char* pixels = stbi_load(path, &width, &height, &channels, 4);
            if (pixels == nullptr) continue;
            p.name = path;
            p.width = width / 4 * 4;
            p.height = height / 4 * 4;
            p.opaque.resize(std::size_t(p.width) * p.height * 4);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width * 4; ++x) p.opaque[(std::size_t(y) * p.width) * 4 + x] = pixels[(std::size_t(y) * width) * 4 + x];
            stbi_image_free(pixels);
            break;
        }
        if (p.width == 0) {
            std::fprintf(stderr, "no photograph found (Debian's mate-backgrounds)\n");
            std::exit(1);
        }
        p.withAlpha = p.opaque;
        const double cx = p.width * 0.6, cy = p.height * 0.45, radius = p.height * 0.3;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const double waves = 0.5 + 0.45 * std::sin(x * 0.15) * std::cos(y * 0.11);
                const bool inDisc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius;
                const bool inBar = y > p.height * 0.8 && y < p.height * 0.9;
                const double alpha = inDisc ? 0.0 : inBar ? 1.0 : waves;
                p.withAlpha[(std::size_t(y) * p.width + x) * 4 + 3] = static_cast<unsigned char>(std::lround(alpha * 255));
            }
        p.opaqueColors = ToColors(p.opaque);
        p.alphaColors = ToColors(p.withAlpha);
        return p;
    }();
    return picture;
}

enum class Format { Dxt1, Dxt5 };
enum class Encoder { Ours, OursDithered, Stb, StbHighQuality, SquishRange, SquishCluster };

std::size_t BlockBytes(Format format) { return format == Format::Dxt1 ? 8 : 16; }
int SquishFormat(Format format) { return format == Format::Dxt1 ? squish::kDxt1 : squish::kDxt5; }

// Encodes the whole picture block by block into `out`, blocks in rows.
void EncodePicture(const Picture& p, Format format, Encoder encoder, std::vector<unsigned char>& out)
{
    const std::vector<unsigned char>& rgba = format == Format::Dxt1 ? p.opaque : p.withAlpha;
    const std::vector<Color>& colors = format == Format::Dxt1 ? p.opaqueColors : p.alphaColors;
    const std::size_t blockBytes = BlockBytes(format);
    unsigned char* destination = out.data();
    const bool ours = encoder == Encoder::Ours || encoder == Encoder::OursDithered;
    const bool dither = encoder == Encoder::OursDithered;
    std::vector<Color> blockRow(ours ? std::size_t(p.width / 4) * 16 : 0);
    for (int by = 0; by < p.height; by += 4) {
        if (ours) {
            runtime::FloatEnvironmentGuard guard;
            Color* block = blockRow.data();
            for (int bx = 0; bx < p.width; bx += 4, block += 16)
                for (int r = 0; r < 4; ++r)
                    for (int column = 0; column < 4; ++column) block[r * 4 + column] = colors[std::size_t(by + r) * p.width + bx + column];
            const UINT count = static_cast<UINT>(p.width / 4);
            if (format == Format::Dxt1)
                pixelconv::EncodeDxt1Blocks(blockRow.data(), count, dither, destination);
            else
                pixelconv::EncodeDxt5Blocks(blockRow.data(), count, dither, destination);
            destination += count * blockBytes;
            continue;
        }
        for (int bx = 0; bx < p.width; bx += 4, destination += blockBytes) {
            unsigned char block[64];
            for (int row = 0; row < 4; ++row)
                for (int i = 0; i < 16; ++i) block[row * 16 + i] = rgba[(std::size_t(by + row) * p.width + bx) * 4 + i];
            switch (encoder) {
            case Encoder::Stb: stb_compress_dxt_block(destination, block, format == Format::Dxt5, STB_DXT_NORMAL); break;
            case Encoder::StbHighQuality: stb_compress_dxt_block(destination, block, format == Format::Dxt5, STB_DXT_HIGHQUAL); break;
            case Encoder::SquishRange: squish::Compress(block, destination, SquishFormat(format) | squish::kColourRangeFit); break;
            case Encoder::SquishCluster: squish::Compress(block, destination, SquishFormat(format) | squish::kColourClusterFit); break;
            default: break;
            }
        }
    }
}

double Psnr(double squaredError, double samples)
{
    return squaredError == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / squaredError);
}

struct Quality {
    double rgb;       // PSNR over red, green and blue alike
    double weighted;  // PSNR with each channel's squared error weighted by its share of luminance
    double alpha;
};

// Every encoding decoded by libsquish's decoder and compared with the 8-bit source. Our fit
// minimises luminance-weighted error, the peers' (as called here) plain RGB error: both are shown.
Quality MeasureQuality(const Picture& p, Format format, const std::vector<unsigned char>& blocks)
{
    const double weights[3] = {0.2125, 0.7154, 0.0721};
    const std::vector<unsigned char>& rgba = format == Format::Dxt1 ? p.opaque : p.withAlpha;
    double colorError = 0, weightedError = 0, alphaError = 0;
    const unsigned char* block = blocks.data();
    for (int by = 0; by < p.height; by += 4)
        for (int bx = 0; bx < p.width; bx += 4, block += BlockBytes(format)) {
            unsigned char decoded[64];
            squish::Decompress(decoded, block, SquishFormat(format));
            for (int i = 0; i < 16; ++i) {
                const unsigned char* source = &rgba[(std::size_t(by + i / 4) * p.width + bx + i % 4) * 4];
                for (int c = 0; c < 4; ++c) {
                    const double d = static_cast<double>(decoded[i * 4 + c]) - source[c];
                    (c < 3 ? colorError : alphaError) += d * d;
                    if (c < 3) weightedError += weights[c] * d * d;
                }
            }
        }
    const double pixels = static_cast<double>(p.width) * p.height;
    return {Psnr(colorError, pixels * 3), Psnr(weightedError, pixels), Psnr(alphaError, pixels)};
}

void Encode(benchmark::State& state, Format format, Encoder encoder)
{
    const Picture& p = LoadPicture();
    std::vector<unsigned char> blocks(std::size_t(p.width / 4) * (p.height / 4) * BlockBytes(format));
    for (auto _ : state) {
        EncodePicture(p, format, encoder, blocks);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    const Quality quality = MeasureQuality(p, format, blocks);
    const double megapixels = static_cast<double>(p.width) * p.height / 1e6;
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR_RGB"] = quality.rgb;
    state.counters["PSNR_lum_weighted"] = quality.weighted;
    if (format == Format::Dxt5) state.counters["PSNR_A"] = quality.alpha;
    state.SetLabel(p.name + " " + std::to_string(p.width) + "x" + std::to_string(p.height));
}

// DXT1 decoding of our encoding of the photograph: ours into a block row of four-float colour, as
// the row codec's decode cache holds it; libsquish's into 8-bit RGBA blocks.
void Decode(benchmark::State& state, bool ours)
{
    const Picture& p = LoadPicture();
    std::vector<unsigned char> blocks(std::size_t(p.width / 4) * (p.height / 4) * 8);
    EncodePicture(p, Format::Dxt1, Encoder::Ours, blocks);
    const int blocksAcross = p.width / 4;
    std::vector<Color> cache(std::size_t(blocksAcross) * 16);
    std::vector<unsigned char> bytes(std::size_t(blocksAcross) * 64);
    for (auto _ : state) {
        const unsigned char* block = blocks.data();
        for (int by = 0; by < p.height; by += 4) {
            if (ours) {
                runtime::FloatEnvironmentGuard guard;
                for (int bx = 0; bx < blocksAcross; ++bx, block += 8) pixelconv::DecodeDxt1Block(block, &cache[std::size_t(bx) * 16]);
                benchmark::DoNotOptimize(cache.data());
            } else {
                for (int bx = 0; bx < blocksAcross; ++bx, block += 8) squish::Decompress(&bytes[std::size_t(bx) * 64], block, squish::kDxt1);
                benchmark::DoNotOptimize(bytes.data());
            }
            benchmark::ClobberMemory();
        }
    }
    const double megapixels = static_cast<double>(p.width) * p.height / 1e6;
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void RegisterAll()
{
    struct Named {
        const char* name;
        Encoder encoder;
    };
    const Named encoders[] = {{"ours", Encoder::Ours},
                              {"ours_dithered", Encoder::OursDithered},
                              {"stb_dxt", Encoder::Stb},
                              {"stb_dxt_highqual", Encoder::StbHighQuality},
                              {"squish_rangefit", Encoder::SquishRange},
                              {"squish_clusterfit", Encoder::SquishCluster}};
    for (Format format : {Format::Dxt1, Format::Dxt5})
        for (const Named& e : encoders) {
            const std::string name = std::string(format == Format::Dxt1 ? "Dxt1Encode/" : "Dxt5Encode/") + e.name;
            benchmark::RegisterBenchmark(name.c_str(), [format, e](benchmark::State& s) { Encode(s, format, e.encoder); })
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("Dxt1Decode/ours", [](benchmark::State& s) { Decode(s, true); })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Dxt1Decode/squish", [](benchmark::State& s) { Decode(s, false); })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
