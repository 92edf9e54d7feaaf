// The catalogue row by row against the format table, the default row, and the flag word's rule.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>

#include "pixelconv/conversion_region.h"
#include "pixelconv/pixel_format.h"
#include "platform/d3d_formats.h"

namespace {

// Copies the first five entries of Widths() into a std::array, so one EXPECT_EQ compares extra,
// alpha, red, green and blue together and prints all five when they differ.
std::array<UINT, 5> WidthsOf(const pixelconv::PixelFormatInfo& row)
{
    const auto widths = row.Widths();
    return {widths[0], widths[1], widths[2], widths[3], widths[4]};
}

using pixelconv::FormatClass;
using pixelconv::LookupPixelFormat;

// One line per format as the table lists it: name, class, bits, extra, alpha, red, green, blue.
// Names resolve through the platform's names, so a code that does not match its name shows too.
constexpr char kTable[] = R"(
R8G8B8 Rgb 24 0 0 8 8 8
A8R8G8B8 Rgb 32 0 8 8 8 8
X8R8G8B8 Rgb 32 0 0 8 8 8
R5G6B5 Rgb 16 0 0 5 6 5
X1R5G5B5 Rgb 16 0 0 5 5 5
A8P8 Palette 16 0 8 8 8 8
P8 Palette 8 0 8 8 8 8
A1R5G5B5 Rgb 16 0 1 5 5 5
A4R4G4B4 Rgb 16 0 4 4 4 4
R3G3B2 Rgb 8 0 0 3 3 2
A8 Rgb 8 0 8 0 0 0
A8R3G3B2 Rgb 16 0 8 3 3 2
X4R4G4B4 Rgb 16 0 0 4 4 4
A2B10G10R10 Rgb 32 0 2 10 10 10
A8B8G8R8 Rgb 32 0 8 8 8 8
X8B8G8R8 Rgb 32 0 0 8 8 8
G16R16 Rgb 32 0 0 16 16 0
A2R10G10B10 Rgb 32 0 2 10 10 10
A16B16G16R16 Rgb 64 0 16 16 16 16
L8 Luminance 8 0 0 8 8 8
A8L8 Luminance 16 0 8 8 8 8
A4L4 Luminance 8 0 4 4 4 4
L16 Luminance 16 0 0 16 16 16
V8U8 Signed 16 0 0 0 8 8
L6V5U5 Signed 16 6 0 0 5 5
X8L8V8U8 Signed 32 8 0 0 8 8
Q8W8V8U8 Signed 32 0 8 8 8 8
V16U16 Signed 32 0 0 0 16 16
A2W10V10U10 Signed 32 2 0 10 10 10
Q16W16V16U16 Signed 64 0 16 16 16 16
CxV8U8 Signed 16 8 0 0 8 8
UYVY Rgb 16 0 0 8 8 8
R8G8_B8G8 Rgb 16 0 0 8 8 8
YUY2 Rgb 16 0 0 8 8 8
G8R8_G8B8 Rgb 16 0 0 8 8 8
DXT1 Rgb 16 0 1 5 6 5
DXT2 Rgb 16 0 4 5 6 5
DXT3 Rgb 16 0 4 5 6 5
DXT4 Rgb 16 0 8 5 6 5
DXT5 Rgb 16 0 8 5 6 5
D16_LOCKABLE DepthStencil 16 1 0 0 0 16
D32F_LOCKABLE DepthStencil 32 1 0 0 0 32
D32 DepthStencil 32 0 0 0 0 32
D15S1 DepthStencil 16 0 0 0 1 15
D24S8 DepthStencil 32 0 0 0 8 24
D16 DepthStencil 16 0 0 0 0 16
D24X8 DepthStencil 32 0 0 0 0 24
D24X4S4 DepthStencil 32 0 0 0 4 24
D24FS8 DepthStencil 32 0 0 0 8 24
R16F Rgb 16 0 0 16 0 0
G16R16F Rgb 32 0 0 16 16 0
A16B16G16R16F Rgb 64 0 16 16 16 16
R32F Rgb 32 0 0 32 0 0
G32R32F Rgb 64 0 0 32 32 0
A32B32G32R32F Rgb 128 0 32 32 32 32
A16L16 Luminance 32 0 16 16 16 16
R16G16B16 Rgb 48 0 0 16 16 16
)";

// Maps a class word of the table to its enumerator; an unknown word records a failure but still
// returns Rgb, so the rest of that row's checks run.
FormatClass ClassNamed(const std::string& name)
{
    static const std::pair<const char*, FormatClass> names[] = {
        {"Rgb", FormatClass::Rgb}, {"Palette", FormatClass::Palette}, {"Luminance", FormatClass::Luminance},
        {"Signed", FormatClass::Signed}, {"DepthStencil", FormatClass::DepthStencil}};
    for (const auto& [text, value] : names)
        if (name == text) return value;
    ADD_FAILURE() << "no class " << name;
    return FormatClass::Rgb;
}

TEST(PixelFormatCatalogue, EveryRowMatchesTheTable)
{
    std::istringstream lines(kTable);
    std::string name, klass;
    UINT bits, extra, alpha, red, green, blue;
    std::set<DWORD> seen;
    // Extraction stops at the end or at the first field that does not parse, so a malformed line
    // silently ends the loop; the count check after it catches that.
    while (lines >> name >> klass >> bits >> extra >> alpha >> red >> green >> blue) {
        SCOPED_TRACE(name);
        const DWORD code = D3DFormatFromName(name.c_str());
        // A name the platform does not know gives 0, which would look up the default row, so the
        // row is abandoned here instead.
        ASSERT_NE(code, 0u) << "the platform knows every catalogued format by name";
        EXPECT_TRUE(seen.insert(code).second) << "codes are unique";
        const pixelconv::PixelFormatInfo& row = LookupPixelFormat(code);
        // The default row's format is 0, so this line also tells a catalogued row from a fallback
        // to the default.
        EXPECT_EQ(row.format, code);
        EXPECT_EQ(row.formatClass, ClassNamed(klass));
        EXPECT_EQ(row.bitsPerPixel, bits);
        EXPECT_EQ(WidthsOf(row), (std::array<UINT, 5>{extra, alpha, red, green, blue}));
    }
    // Fifty-seven lines in the table, each with its own code; a smaller count means a line was
    // skipped, cut short or repeated a code.
    EXPECT_EQ(seen.size(), 57u);
}

// A four-character code keeps its first character in the low byte: "DXT1" is 0x31545844, so the
// byte order of the lookup key shows directly.
TEST(PixelFormatCatalogue, FourCharacterCodesAreLittleEndian)
{
    EXPECT_EQ(LookupPixelFormat(0x31545844).format, static_cast<DWORD>(D3DFMT_DXT1));
    EXPECT_EQ(LookupPixelFormat(0x59565955).format, static_cast<DWORD>(D3DFMT_UYVY));
    EXPECT_EQ(LookupPixelFormat(0x36314C41).bitsPerPixel, 32u);  // "AL16", the library's A16L16
    EXPECT_EQ(LookupPixelFormat(0x36315220).bitsPerPixel, 48u);  // " R16", the library's R16G16B16
}

TEST(PixelFormatCatalogue, UnknownCodesGetTheDefaultRow)
{
    // Codes outside the catalogue, from 0 to all ones, including two that have platform names, all
    // give the same row.
    for (DWORD code : {0u, 118u /* D3DFMT_A1 */, 84u /* D3DFMT_D32_LOCKABLE */, 0xFFFFFFFFu}) {
        const pixelconv::PixelFormatInfo& row = LookupPixelFormat(code);
        EXPECT_EQ(row.format, 0u);
        EXPECT_EQ(row.formatClass, FormatClass::Rgb);
        EXPECT_EQ(row.bitsPerPixel, 32u);
        // The default row has the width layout of a 32-bit format with four 8-bit channels.
        EXPECT_EQ(WidthsOf(row), (std::array<UINT, 5>{0, 8, 8, 8, 8}));
    }
}

TEST(ConversionFlags, ValidWordsNameAFilterAndLeaveTheReservedBitsClear)
{
    using namespace pixelconv::ConversionFlags;
    // Each case pairs a flag word with whether IsValidConversionFlags must accept it; 0 and Dither
    // alone name no filter, and 0x800000 and 0x80000000 are reserved bits.
    const struct {
        DWORD flags;
        bool valid;
    } cases[] = {
        {0, false},
        {FilterNone, true},
        {FilterBox, true},
        {6, false},
        {0xFFFF, false},
        {FilterNone | Dither, true},
        {FilterTriangle | MirrorU | MirrorV | MirrorW | Dither | DiffuseError | SrgbIn | SrgbOut, true},
        {FilterNone | 0x800000, false},
        {FilterNone | 0x80000000, false},
        {Dither, false},
        {0x10005, true},  // FilterBox with MirrorU: the kind is the low 16 bits only
        {0x7FFFFF, false},
    };
    // The word is printed in hex so a failure shows which bits were set.
    for (const auto& c : cases) EXPECT_EQ(pixelconv::IsValidConversionFlags(c.flags), c.valid) << std::hex << c.flags;
}

TEST(ConversionRecords, BoxesMeasureTheirSides)
{
    // Left and right are both 2, so Width() is 0 rather than an error; Height is 7 − 3 = 4 and
    // Depth is 1 − 0 = 1.
    const pixelconv::PixelBox flat{2, 3, 2, 7, 0, 1};
    EXPECT_EQ(flat.Width(), 0u);
    EXPECT_EQ(flat.Height(), 4u);
    EXPECT_EQ(flat.Depth(), 1u);
}

}  // namespace
