// The writer format choice over the BMP list, the distance's weights, and the lists themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagesave/file_formats.h"
#include "imagesave/format_selection.h"
#include "platform/d3d_formats.h"

namespace {

using imagesave::ChooseOutputFormat;
using imagesave::FormatDistance;
using imagesave::NoMatch;
using pixelconv::LookupPixelFormat;

TEST(FormatSelection, TheBmpListChoosesTheLeastLossyFormat)
{
    struct Case {
        D3DFORMAT source;
        bool palette;
        DWORD chosen;
        UINT cost;  // NoMatch where the choice is exact or there is none
    } cases[] = {
        {D3DFMT_X8R8G8B8, false, D3DFMT_X8R8G8B8, NoMatch},
        {D3DFMT_A8R8G8B8, false, D3DFMT_A8R8G8B8, NoMatch},
        {D3DFMT_A16B16G16R16, false, D3DFMT_A8R8G8B8, 0x200000},
        {D3DFMT_A8, false, D3DFMT_A8R3G3B2, 0x300},
        {D3DFMT_P8, false, D3DFMT_A8R8G8B8, 0},
        {D3DFMT_P8, true, D3DFMT_P8, NoMatch},
        {D3DFMT_A8P8, true, D3DFMT_P8, 0},
        {D3DFMT_A4L4, false, D3DFMT_A4R4G4B4, 0},
        {D3DFMT_R16F, false, D3DFMT_G16R16, 0x100},
        {D3DFMT_R32F, false, D3DFMT_G16R16, 0x100100},
        {D3DFMT_A32B32G32R32F, false, D3DFMT_A8R8G8B8, 0x600000},
        {D3DFMT_DXT1, false, D3DFMT_A8R8G8B8, 0xF},
        {D3DFMT_YUY2, false, D3DFMT_R8G8B8, 0},
        {D3DFMT_V8U8, false, 0, NoMatch},
        {D3DFMT_Q16W16V16U16, false, 0, NoMatch},
        {D3DFMT_D16_LOCKABLE, false, 0, NoMatch},
        {D3DFMT_D24S8, false, 0, NoMatch},
        {D3DFMT_D32F_LOCKABLE, false, 0, NoMatch},
        // Not in the catalogue: read as 8-bit alpha, red, green and blue.
        {D3DFMT_A1, false, D3DFMT_A8R8G8B8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const auto& source = LookupPixelFormat(c.source);
        EXPECT_EQ(ChooseOutputFormat(imagesave::CandidateList(0), c.palette, source), c.chosen);
        if (c.cost != NoMatch) {
            EXPECT_EQ(FormatDistance(source, LookupPixelFormat(c.chosen)), c.cost);
        }
    }
}

TEST(FormatSelection, TiesGoToFewerBitsThenToTheEarlierCandidate)
{
    // A16B16G16R16 costs 0x200000 against four 32-bit candidates; the first listed wins.
    const auto& wide = LookupPixelFormat(D3DFMT_A16B16G16R16);
    for (DWORD later : {D3DFMT_A8B8G8R8, D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10})
        EXPECT_EQ(FormatDistance(wide, LookupPixelFormat(later)), 0x200000u);
    const DWORD reversed[] = {D3DFMT_A2R10G10B10, D3DFMT_A8R8G8B8, 0};
    EXPECT_EQ(ChooseOutputFormat(reversed, false, wide), DWORD{D3DFMT_A2R10G10B10});

    // Equal cost and fewer bits: the later candidate wins.
    const DWORD alphaOnly[] = {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, 0};
    EXPECT_EQ(ChooseOutputFormat(alphaOnly, false, LookupPixelFormat(D3DFMT_A8)), DWORD{D3DFMT_A8R3G3B2});
}

TEST(FormatSelection, ListsWithoutAUsableCandidate)
{
    const auto& source = LookupPixelFormat(D3DFMT_X8R8G8B8);
    const DWORD empty[] = {0};
    EXPECT_EQ(ChooseOutputFormat(empty, false, source), 0u);
    // Codes the catalogue lacks are passed over, and palette formats need a palette.
    const DWORD unknownThenKnown[] = {D3DFMT_A1, D3DFMT_D32_LOCKABLE, D3DFMT_P8, D3DFMT_R5G6B5, 0};
    EXPECT_EQ(ChooseOutputFormat(unknownThenKnown, false, source), DWORD{D3DFMT_R5G6B5});
    const DWORD onlyPalette[] = {D3DFMT_P8, 0};
    EXPECT_EQ(ChooseOutputFormat(onlyPalette, false, LookupPixelFormat(D3DFMT_P8)), 0u);
}

TEST(FormatSelection, DistanceWeighsLostChannelsOverLostBitsOverAddedChannelsOverWastedBits)
{
    const auto& argb = LookupPixelFormat(D3DFMT_A8R8G8B8);
    const auto& rgb565 = LookupPixelFormat(D3DFMT_R5G6B5);
    EXPECT_EQ(FormatDistance(argb, rgb565), 0x1000000u + (3 + 2 + 3) * 0x10000u);  // alpha lost, bits lost
    EXPECT_EQ(FormatDistance(rgb565, argb), 0x100u + 3 + 2 + 3);                   // alpha added, bits wasted
    EXPECT_EQ(FormatDistance(argb, argb), 0u);
    // Classes that do not mix, and a candidate that keeps none of the source's channels.
    EXPECT_EQ(FormatDistance(argb, LookupPixelFormat(D3DFMT_L8)), NoMatch);
    EXPECT_EQ(FormatDistance(LookupPixelFormat(D3DFMT_L8), argb), 0x100u);
    EXPECT_EQ(FormatDistance(LookupPixelFormat(D3DFMT_A8), LookupPixelFormat(D3DFMT_X8R8G8B8)), NoMatch);
}

// Each list whole, in its order: the order decides ties, so a swap of two entries is a fault.
TEST(FormatSelection, EveryWriterHasItsListInOrder)
{
    const std::vector<DWORD> bmp = {
        D3DFMT_P8,       D3DFMT_L8,       D3DFMT_R3G3B2,      D3DFMT_R8G8B8,      D3DFMT_X1R5G5B5,
        D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,      D3DFMT_X4R4G4B4,    D3DFMT_A1R5G5B5,
        D3DFMT_A4R4G4B4, D3DFMT_L16,      D3DFMT_A8L8,        D3DFMT_A8R3G3B2,    D3DFMT_X8B8G8R8,
        D3DFMT_A8B8G8R8, D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10, D3DFMT_G16R16};
    const std::vector<DWORD> dds = {
        D3DFMT_R8G8B8,      D3DFMT_A8R8G8B8,     D3DFMT_X8R8G8B8,     D3DFMT_R5G6B5,        D3DFMT_X1R5G5B5,
        D3DFMT_A1R5G5B5,    D3DFMT_A4R4G4B4,     D3DFMT_R3G3B2,       D3DFMT_A8,            D3DFMT_A8R3G3B2,
        D3DFMT_X4R4G4B4,    D3DFMT_A2B10G10R10,  D3DFMT_A8B8G8R8,     D3DFMT_X8B8G8R8,      D3DFMT_G16R16,
        D3DFMT_A2R10G10B10, D3DFMT_A8P8,         D3DFMT_P8,           D3DFMT_L8,            D3DFMT_A8L8,
        D3DFMT_A4L4,        D3DFMT_L16,          D3DFMT_V8U8,         D3DFMT_L6V5U5,        D3DFMT_X8L8V8U8,
        D3DFMT_Q8W8V8U8,    D3DFMT_V16U16,       D3DFMT_A2W10V10U10,  D3DFMT_UYVY,          D3DFMT_R8G8_B8G8,
        D3DFMT_YUY2,        D3DFMT_G8R8_G8B8,    D3DFMT_DXT1,         D3DFMT_DXT2,          D3DFMT_DXT3,
        D3DFMT_DXT4,        D3DFMT_DXT5,         D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE, D3DFMT_A16B16G16R16,
        D3DFMT_Q16W16V16U16, D3DFMT_R16F,        D3DFMT_G16R16F,      D3DFMT_A16B16G16R16F, D3DFMT_R32F,
        D3DFMT_G32R32F,     D3DFMT_A32B32G32R32F, D3DFMT_CxV8U8};
    const std::vector<DWORD> floats = {D3DFMT_A32B32G32R32F};
    struct Case {
        DWORD code;
        std::vector<DWORD> list;
    } cases[] = {
        {0, bmp},
        {6, bmp},
        {1, {D3DFMT_X8R8G8B8}},
        {2, {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8}},
        {3, {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16}},
        {4, dds},
        {7, floats},
        {8, floats},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const DWORD* list = imagesave::CandidateList(c.code);
        ASSERT_NE(list, nullptr);
        std::vector<DWORD> held;
        while (*list != 0) held.push_back(*list++);
        EXPECT_EQ(held, c.list);
    }
    for (DWORD refused : {5u, 9u, 0xFFFFFFFFu}) EXPECT_EQ(imagesave::CandidateList(refused), nullptr) << refused;
}

// Which classes may receive which, cell by cell: a representative of each class, all with four
// 8-bit channels where the class has them, so that only the class decides.
TEST(FormatSelection, EveryClassPairMixesOrNotAsTheTableSays)
{
    const D3DFORMAT representative[5] = {D3DFMT_A8R8G8B8, D3DFMT_A8P8, D3DFMT_A8L8, D3DFMT_Q8W8V8U8, D3DFMT_D24S8};
    const char* const names[5] = {"Rgb", "Palette", "Luminance", "Signed", "DepthStencil"};
    constexpr bool kMixes[5][5] = {
        // Rgb  Palette Luminance Signed DepthStencil  (candidate)
        {true, false, false, false, false},  // Rgb source
        {true, true, false, false, false},   // Palette
        {true, false, true, false, false},   // Luminance
        {false, false, false, true, false},  // Signed
        {false, false, false, false, true},  // DepthStencil
    };
    for (int source = 0; source < 5; ++source) {
        for (int candidate = 0; candidate < 5; ++candidate) {
            SCOPED_TRACE(std::string(names[source]) + " into " + names[candidate]);
            const UINT cost =
                FormatDistance(LookupPixelFormat(representative[source]), LookupPixelFormat(representative[candidate]));
            EXPECT_EQ(cost != NoMatch, kMixes[source][candidate]);
        }
    }
}

}  // namespace
