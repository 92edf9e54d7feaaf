// Files from the BMP writer opened by independent readers from Debian: Pillow for the layouts with
// the 40-byte header, ImageMagick for all 19. The checker script compares what they decode with
// the channel values this test derives from the written pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bmp_fixtures.h"

namespace {

namespace fs = std::filesystem;
using imagesave::testing::SampleImage;
using imagesave::testing::WriteToMemory;

// How each layout's stored pixel maps to channels: masks over the little-endian pixel value, or a
// palette (record, grey ramp, 3-3-2 ramp). A zero alpha mask means opaque.
struct Channels {
    D3DFORMAT format;
    const char* palette;  // null for masked formats
    std::uint32_t red, green, blue, alpha;
} const kChannels[] = {
    {D3DFMT_R8G8B8, nullptr, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {D3DFMT_A8R8G8B8, nullptr, 0xFF0000, 0x00FF00, 0x0000FF, 0},  // a 40-byte header declares no alpha
    {D3DFMT_X8R8G8B8, nullptr, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {D3DFMT_X1R5G5B5, nullptr, 0x7C00, 0x03E0, 0x001F, 0},
    {D3DFMT_R5G6B5, nullptr, 0xF800, 0x07E0, 0x001F, 0},
    {D3DFMT_X4R4G4B4, nullptr, 0x0F00, 0x00F0, 0x000F, 0},
    {D3DFMT_A1R5G5B5, nullptr, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {D3DFMT_A4R4G4B4, nullptr, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {D3DFMT_A8R3G3B2, nullptr, 0x00E0, 0x001C, 0x0003, 0xFF00},
    {D3DFMT_A8L8, nullptr, 0x00FF, 0x00FF, 0x00FF, 0xFF00},
    {D3DFMT_L16, nullptr, 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {D3DFMT_X8B8G8R8, nullptr, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
    {D3DFMT_A8B8G8R8, nullptr, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
    {D3DFMT_G16R16, nullptr, 0x0000FFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_A2B10G10R10, nullptr, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000},
    {D3DFMT_A2R10G10B10, nullptr, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
    {D3DFMT_P8, "record", 0, 0, 0, 0},
    {D3DFMT_L8, "grey", 0, 0, 0, 0},
    {D3DFMT_R3G3B2, "332", 0, 0, 0, 0},
};

// "value bits" of one channel; an absent channel reads as 0 (alpha: opaque 255).
std::string Channel(std::uint32_t pixel, std::uint32_t mask, bool isAlpha)
{
    if (mask == 0) return isAlpha ? "255 8" : "0 8";
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(mask));
    const unsigned bits = static_cast<unsigned>(__builtin_popcount(mask));
    return std::to_string((pixel & mask) >> shift) + " " + std::to_string(bits);
}

std::string PaletteColor(const char* kind, unsigned index, const pixelconv::PaletteEntry* palette)
{
    static constexpr unsigned e3[8] = {0x00, 0x24, 0x49, 0x6D, 0x92, 0xB6, 0xDB, 0xFF};
    static constexpr unsigned e2[4] = {0x00, 0x55, 0xAA, 0xFF};
    unsigned r = index, g = index, b = index;
    if (std::string(kind) == "record") r = palette[index].red, g = palette[index].green, b = palette[index].blue;
    if (std::string(kind) == "332") r = e3[index >> 5], g = e3[(index >> 2) & 7], b = e2[index & 3];
    return std::to_string(r) + " 8 " + std::to_string(g) + " 8 " + std::to_string(b) + " 8 255 8";
}

TEST(ExternalReaders, OpenEveryLayoutWithItsPixels)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const fs::path directory = fs::temp_directory_path() / ("bmp-readers-" + std::to_string(getpid()));
    fs::create_directories(directory);
    constexpr UINT kWidth = 5, kHeight = 3;  // odd widths need row filler in most layouts
    for (const Channels& layout : kChannels) {
        const SampleImage image(layout.format, kWidth, kHeight);
        const std::string name = FindFormatStorage(layout.format)->name;
        const std::vector<BYTE> file = WriteToMemory(image.record);
        std::ofstream(directory / (name + ".bmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

        // One line per pixel, top row first: red, green, blue, alpha as "value bits" pairs.
        std::ofstream expected(directory / (name + ".expected"));
        const UINT bytesPerPixel = FindFormatStorage(layout.format)->bytesPerBlock;
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                std::uint32_t pixel = 0;
                for (UINT i = 0; i < bytesPerPixel; ++i) pixel |= std::uint32_t{image.Row(y)[x * bytesPerPixel + i]} << (8 * i);
                if (layout.palette != nullptr) {
                    expected << PaletteColor(layout.palette, pixel, image.palette) << "\n";
                } else {
                    expected << Channel(pixel, layout.red, false) << " " << Channel(pixel, layout.green, false) << " "
                             << Channel(pixel, layout.blue, false) << " " << Channel(pixel, layout.alpha, true) << "\n";
                }
            }
        }
    }
    const std::string command = "/usr/bin/python3 " RUZERIZ_BMP_CHECKER " " + directory.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    std::printf("%s", output.c_str());
    if (status == 0) fs::remove_all(directory);
}

}  // namespace
