// Files from the BMP writer opened by independent readers from Debian: Pillow for the layouts with
// the 40-byte header, ImageMagick for all 19. The checker script compares what they decode with
// the channel values this test derives from the written pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "bmp_fixtures.h"
#include "support/bmp_layouts.h"
#include "support/temporary_directory.h"

namespace {

using imagesave::testing::SampleImage;
using imagesave::testing::WriteToMemory;

// "value bits" of one channel; an absent channel reads as 0 (alpha: opaque 255).
std::string Channel(std::uint32_t pixel, std::uint32_t mask, bool isAlpha)
{
    if (mask == 0) return isAlpha ? "255 8" : "0 8";
    const unsigned shift = static_cast<unsigned>(__builtin_ctz(mask));
    const unsigned bits = static_cast<unsigned>(__builtin_popcount(mask));
    return std::to_string((pixel & mask) >> shift) + " " + std::to_string(bits);
}

TEST(ExternalReaders, OpenEveryLayoutWithItsPixels)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
    const testsupport::TemporaryDirectory temporary;
    const auto& directory = temporary.Path();
    constexpr UINT kWidth = 5, kHeight = 3;  // odd widths need row filler in most layouts
    for (const testsupport::BmpLayout& layout : testsupport::kBmpLayouts) {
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
                if (layout.palette != testsupport::BmpPalette::None) {
                    const auto [red, green, blue] = testsupport::PaletteColor(layout.palette, pixel, image.palette);
                    expected << +red << " 8 " << +green << " 8 " << +blue << " 8 255 8\n";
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
}

}  // namespace
