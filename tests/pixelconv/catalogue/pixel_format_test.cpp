// The catalogue row by row against the format table, the default row, and the flag word's rule.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <set>
#include <sstream>

#include "pixelconv/catalogue/color_fields.h"
#include "pixelconv/catalogue/conversion_region.h"
#include "pixelconv/catalogue/pixel_format.h"
#include "platform/d3d_formats.h"
#include "platform/element_grid.h"

namespace {

std::array<UINT, 5> WidthsOf(const pixelconv::PixelFormatInfo& row)
{
    const auto widths = row.Widths();
    return {widths[0], widths[1], widths[2], widths[3], widths[4]};
}

using pixelconv::FormatClass;
using pixelconv::LookupPixelFormat;

// One line per format as the table lists it: name, class, bits, extra, alpha, red, green, blue,
// then the numeric kind of its colours (- for none) and the codec family that serves it.
// Names resolve through the platform's names, so a code that does not match its name shows too.
constexpr char kTable[] = R"(
R8G8B8 Rgb 24 0 0 8 8 8 U Packed
A8R8G8B8 Rgb 32 0 8 8 8 8 U Packed
X8R8G8B8 Rgb 32 0 0 8 8 8 U Packed
R5G6B5 Rgb 16 0 0 5 6 5 U Packed
X1R5G5B5 Rgb 16 0 0 5 5 5 U Packed
A8P8 Palette 16 0 8 8 8 8 U Packed
P8 Palette 8 0 8 8 8 8 U Packed
A1R5G5B5 Rgb 16 0 1 5 5 5 U Packed
A4R4G4B4 Rgb 16 0 4 4 4 4 U Packed
R3G3B2 Rgb 8 0 0 3 3 2 U Packed
A8 Rgb 8 0 8 0 0 0 U Packed
A8R3G3B2 Rgb 16 0 8 3 3 2 U Packed
X4R4G4B4 Rgb 16 0 0 4 4 4 U Packed
A2B10G10R10 Rgb 32 0 2 10 10 10 U Packed
A8B8G8R8 Rgb 32 0 8 8 8 8 U Packed
X8B8G8R8 Rgb 32 0 0 8 8 8 U Packed
G16R16 Rgb 32 0 0 16 16 0 U Packed
A2R10G10B10 Rgb 32 0 2 10 10 10 U Packed
A16B16G16R16 Rgb 64 0 16 16 16 16 U Packed
L8 Luminance 8 0 0 8 8 8 U Packed
A8L8 Luminance 16 0 8 8 8 8 U Packed
A4L4 Luminance 8 0 4 4 4 4 U Packed
L16 Luminance 16 0 0 16 16 16 U Packed
V8U8 Signed 16 0 0 0 8 8 S Packed
L6V5U5 Signed 16 6 0 0 5 5 S Packed
X8L8V8U8 Signed 32 8 0 0 8 8 S Packed
Q8W8V8U8 Signed 32 0 8 8 8 8 FS Packed
V16U16 Signed 32 0 0 0 16 16 S Packed
A2W10V10U10 Signed 32 2 0 10 10 10 S Packed
Q16W16V16U16 Signed 64 0 16 16 16 16 FS Packed
CxV8U8 Signed 16 8 0 0 8 8 S Packed
UYVY Rgb 16 0 0 8 8 8 U Pair
R8G8_B8G8 Rgb 16 0 0 8 8 8 U Pair
YUY2 Rgb 16 0 0 8 8 8 U Pair
G8R8_G8B8 Rgb 16 0 0 8 8 8 U Pair
DXT1 Rgb 16 0 1 5 6 5 U Block
DXT2 Rgb 16 0 4 5 6 5 U Block
DXT3 Rgb 16 0 4 5 6 5 U Block
DXT4 Rgb 16 0 8 5 6 5 U Block
DXT5 Rgb 16 0 8 5 6 5 U Block
D16_LOCKABLE DepthStencil 16 1 0 0 0 16 U Packed
D32F_LOCKABLE DepthStencil 32 1 0 0 0 32 F Float
D32 DepthStencil 32 0 0 0 0 32 - None
D15S1 DepthStencil 16 0 0 0 1 15 - None
D24S8 DepthStencil 32 0 0 0 8 24 - None
D16 DepthStencil 16 0 0 0 0 16 - None
D24X8 DepthStencil 32 0 0 0 0 24 - None
D24X4S4 DepthStencil 32 0 0 0 4 24 - None
D24FS8 DepthStencil 32 0 0 0 8 24 - None
R16F Rgb 16 0 0 16 0 0 F Float
G16R16F Rgb 32 0 0 16 16 0 F Float
A16B16G16R16F Rgb 64 0 16 16 16 16 F Float
R32F Rgb 32 0 0 32 0 0 F Float
G32R32F Rgb 64 0 0 32 32 0 F Float
A32B32G32R32F Rgb 128 0 32 32 32 32 F Float
A16L16 Luminance 32 0 16 16 16 16 U Packed
R16G16B16 Rgb 48 0 0 16 16 16 U Packed
)";

// Finds a table word in a list of name and value pairs. An unknown word records a nonfatal failure
// and falls back to the first pair's value, so the rest of that row's checks still run; the
// fallback means the list must not be empty.
template <class Value>
Value Named(const std::string& name, std::initializer_list<std::pair<const char*, Value>> names)
{
    for (const auto& [text, value] : names)
        if (name == text) return value;
    ADD_FAILURE() << "no value named " << name;
    return names.begin()->second;
}

// Turns the table's class column into the enum, falling back to Rgb for a word it does not know.
FormatClass ClassNamed(const std::string& name)
{
    return Named<FormatClass>(name, {{"Rgb", FormatClass::Rgb}, {"Palette", FormatClass::Palette},
                                     {"Luminance", FormatClass::Luminance}, {"Signed", FormatClass::Signed},
                                     {"DepthStencil", FormatClass::DepthStencil}});
}

// Each column is read as a whitespace-separated word, and the loop ends at the first failed
// extraction. A row that fails to parse therefore ends the walk early, and the count at the end
// falls short of 57.
TEST(PixelFormatCatalogue, EveryRowMatchesTheTable)
{
    std::istringstream lines(kTable);
    std::string name, klass, kind, codec;
    UINT bits, extra, alpha, red, green, blue;
    std::set<DWORD> seen;
    while (lines >> name >> klass >> bits >> extra >> alpha >> red >> green >> blue >> kind >> codec) {
        SCOPED_TRACE(name);
        // A zero code means the platform does not know the name. ASSERT ends this test there,
        // since a zero code would otherwise be looked up as the default row.
        const DWORD code = D3DFormatFromName(name.c_str());
        ASSERT_NE(code, 0u) << "the platform knows every catalogued format by name";
        // std::set::insert returns false in .second when the code is already present, so two names
        // that map to one code fail here.
        EXPECT_TRUE(seen.insert(code).second) << "codes are unique";
        const pixelconv::PixelFormatInfo& row = LookupPixelFormat(code);
        // Checking format against the code tells a catalogued row from the default row, whose
        // format is 0.
        EXPECT_EQ(row.format, code);
        EXPECT_EQ(row.formatClass, ClassNamed(klass));
        EXPECT_EQ(row.bitsPerPixel, bits);
        EXPECT_EQ(WidthsOf(row), (std::array<UINT, 5>{extra, alpha, red, green, blue}));
        EXPECT_EQ(row.numericKind, Named<pixelconv::NumericKind>(kind, {{"-", pixelconv::KindNone},
                                                                         {"U", pixelconv::KindUnsigned},
                                                                         {"S", pixelconv::KindSigned},
                                                                         {"FS", pixelconv::KindFullySigned},
                                                                         {"F", pixelconv::KindFloat}}));
        EXPECT_EQ(row.codecFamily, Named<pixelconv::CodecFamily>(codec, {{"None", pixelconv::CodecNone},
                                                                          {"Packed", pixelconv::CodecPacked},
                                                                          {"Float", pixelconv::CodecFloat},
                                                                          {"Pair", pixelconv::CodecPair},
                                                                          {"Block", pixelconv::CodecBlock}}));
    }
    // The table holds 57 lines, and the catalogue must hold as many formats as the table lists.
    EXPECT_EQ(seen.size(), 57u);
    EXPECT_EQ(pixelconv::kPixelFormatCount, 57u);
}

// The device stores every format as the catalogue says its elements are made, the library's own
// two codes included.
TEST(PixelFormatCatalogue, ElementsMatchTheDevicesStorage)
{
    // Walks the catalogue's own array rather than the table, so every catalogued row, including
    // the library's two, is checked against the device.
    for (UINT i = 0; i < pixelconv::kPixelFormatCount; ++i) {
        const pixelconv::PixelFormatInfo& row = pixelconv::kPixelFormats[i];
        const FormatStorage* storage = FindFormatStorage(row.format);
        ASSERT_NE(storage, nullptr) << row.format;
        SCOPED_TRACE(storage->name);
        EXPECT_EQ(row.blockWidth, storage->blockWidth);
        EXPECT_EQ(row.blockHeight, storage->blockHeight);
        EXPECT_EQ(row.bytesPerBlock, storage->bytesPerBlock);
        // Bits per pixel equals bytes per block times 8 only when an element is one pixel wide.
        // Wider elements, such as blocks of several pixels, are skipped.
        if (row.blockWidth == 1) {
            EXPECT_EQ(row.bytesPerBlock * 8, row.bitsPerPixel);
        }
    }
    // The platform's names for the library's own codes and pixelconv's constants must agree.
    EXPECT_EQ(static_cast<DWORD>(kLibraryFormatA16L16), pixelconv::kFormatA16L16);
    EXPECT_EQ(static_cast<DWORD>(kLibraryFormatR16G16B16), pixelconv::kFormatR16G16B16);
    EXPECT_TRUE(pixelconv::IsBlockFormat(D3DFMT_DXT3) && !pixelconv::IsBlockFormat(D3DFMT_UYVY));
    EXPECT_TRUE(pixelconv::IsPairFormat(D3DFMT_G8R8_G8B8) && !pixelconv::IsPairFormat(D3DFMT_DXT1));
}

// A row of elements covers the width rounded up to whole elements; a block format's row is a row of
// blocks, not 16 bits a pixel.
TEST(PixelFormatCatalogue, RowsOfElementsCoverWholeElements)
{
    // Worked examples. R8G8B8 at width 5 takes 5 × 3 = 15 bytes. YUY2 at width 3 rounds up to 2
    // pairs of 4 bytes, giving 8. DXT1 at 5 × 5 rounds up to 2 blocks a row of 8 bytes each,
    // giving 16, over 2 rows of blocks. A width of 0 gives 0 bytes and 0 rows.
    const struct {
        DWORD format;
        UINT width, height;
        uint64_t rowBytes;
        UINT rows;
    } cases[] = {
        {D3DFMT_R8G8B8, 5, 3, 15, 3},
        {D3DFMT_A32B32G32R32F, 2, 1, 32, 1},
        {D3DFMT_YUY2, 3, 2, 8, 2},
        {D3DFMT_R8G8_B8G8, 4, 1, 8, 1},
        {D3DFMT_DXT1, 5, 5, 16, 2},
        {D3DFMT_DXT5, 4, 4, 16, 1},
        {D3DFMT_DXT3, 1, 1, 16, 1},
        {D3DFMT_DXT1, 0, 0, 0, 0},
        {D3DFMT_A16B16G16R16, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF8ull, 0xFFFFFFFF},  // beyond 32 bits
        {D3DFMT_DXT5, 0xFFFFFFFF, 0xFFFFFFFF, 0x400000000ull, 0x40000000},
    };
    for (const auto& c : cases) {
        const pixelconv::PixelFormatInfo& row = LookupPixelFormat(c.format);
        EXPECT_EQ(ElementRowBytes(row, c.width), c.rowBytes) << c.format << " " << c.width;
        EXPECT_EQ(ElementRows(row, c.height), c.rows) << c.format << " " << c.height;
        // The overload taking the device's storage record must give the same bytes as the
        // catalogue row.
        EXPECT_EQ(ElementRowBytes(*FindFormatStorage(c.format), c.width), c.rowBytes);
    }
}

// The lowest byte holds the code's first character. The DXT1 and UYVY rows must be found through
// these raw numbers just as through the named constants.
TEST(PixelFormatCatalogue, FourCharacterCodesAreLittleEndian)
{
    EXPECT_EQ(LookupPixelFormat(0x31545844).format, static_cast<DWORD>(D3DFMT_DXT1));
    EXPECT_EQ(LookupPixelFormat(0x59565955).format, static_cast<DWORD>(D3DFMT_UYVY));
    EXPECT_EQ(LookupPixelFormat(0x36314C41).bitsPerPixel, 32u);  // "AL16", the library's A16L16
    EXPECT_EQ(LookupPixelFormat(0x36315220).bitsPerPixel, 48u);  // " R16", the library's R16G16B16
}

// Unknown codes, including 0 and all ones, get a default row. That row has format 0, is a 32-bit
// Rgb format with an 8-bit alpha and 8-bit colour widths, and has no codec.
TEST(PixelFormatCatalogue, UnknownCodesGetTheDefaultRow)
{
    // The two named platform codes are absent from the table, so the catalogue must treat them as
    // unknown.
    for (DWORD code : {0u, 118u /* D3DFMT_A1 */, 84u /* D3DFMT_D32_LOCKABLE */, 0xFFFFFFFFu}) {
        const pixelconv::PixelFormatInfo& row = LookupPixelFormat(code);
        EXPECT_EQ(row.format, 0u);
        EXPECT_EQ(row.formatClass, FormatClass::Rgb);
        EXPECT_EQ(row.bitsPerPixel, 32u);
        EXPECT_EQ(WidthsOf(row), (std::array<UINT, 5>{0, 8, 8, 8, 8}));
        EXPECT_EQ(row.codecFamily, pixelconv::CodecNone);
    }
}

// A word is valid only when its low 16 bits name a filter and no reserved high bit is set. That is
// why 0, 6, 0xFFFF, Dither alone, 0x800000 and 0x80000000 added to FilterNone, and 0x7FFFFF are
// all rejected.
TEST(ConversionFlags, ValidWordsNameAFilterAndLeaveTheReservedBitsClear)
{
    using namespace pixelconv::ConversionFlags;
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
    // std::hex prints a failing word in hex, as the cases are written.
    for (const auto& c : cases) EXPECT_EQ(pixelconv::IsValidConversionFlags(c.flags), c.valid) << std::hex << c.flags;
}

// The box is listed as left, top, right, bottom, front, back. Each side is the far edge minus the
// near one: width 2 − 2 = 0, height 7 − 3 = 4, depth 1 − 0 = 1.
TEST(ConversionRecords, BoxesMeasureTheirSides)
{
    const pixelconv::PixelBox flat{2, 3, 2, 7, 0, 1};
    EXPECT_EQ(flat.Width(), 0u);
    EXPECT_EQ(flat.Height(), 4u);
    EXPECT_EQ(flat.Depth(), 1u);
    // A side of zero still counts as ordered; only a near edge past its far edge is not. The three
    // inverted boxes each reverse one axis: x, then y, then z.
    EXPECT_TRUE(flat.IsOrdered());
    for (const pixelconv::PixelBox& inverted : {pixelconv::PixelBox{3, 0, 2, 1, 0, 1}, pixelconv::PixelBox{0, 2, 1, 1, 0, 1},
                                                pixelconv::PixelBox{0, 0, 1, 1, 1, 0}})
        EXPECT_FALSE(inverted.IsOrdered());
}

// The fields of the formats stored blue, green, red and alpha from bit 0 up, as their names and the
// masks readers expect say.
TEST(PixelFormatCatalogue, ChannelFieldsLieInRgbOrderFromTheWidths)
{
    // Worked example for R5G6B5. Blue takes bits 0–4 (0x001F), green bits 5–10 (0x07E0) and red
    // bits 11–15 (0xF800), matching the table's widths of 5, 6 and 5. An absent channel has mask
    // 0.
    const struct {
        DWORD format;
        DWORD red, green, blue, alpha;
    } cases[] = {
        {D3DFMT_R5G6B5, 0xF800, 0x07E0, 0x001F, 0},
        {D3DFMT_X1R5G5B5, 0x7C00, 0x03E0, 0x001F, 0},
        {D3DFMT_A1R5G5B5, 0x7C00, 0x03E0, 0x001F, 0x8000},
        {D3DFMT_A4R4G4B4, 0x0F00, 0x00F0, 0x000F, 0xF000},
        {D3DFMT_R3G3B2, 0xE0, 0x1C, 0x03, 0},
        {D3DFMT_A8R3G3B2, 0x00E0, 0x001C, 0x0003, 0xFF00},
        {D3DFMT_R8G8B8, 0xFF0000, 0x00FF00, 0x0000FF, 0},
        {D3DFMT_A8R8G8B8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        {D3DFMT_A2R10G10B10, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
        {D3DFMT_DXT1, 0xF800, 0x07E0, 0x001F, 0x10000},  // the 5:6:5 endpoints
    };
    for (const auto& c : cases) {
        // Fields are looked up by format code, and each one's Mask() is compared separately, so a
        // failure names the channel and the format.
        const pixelconv::ColorFields fields = pixelconv::ColorFieldsOf(c.format);
        EXPECT_EQ(fields.red.Mask(), c.red) << c.format;
        EXPECT_EQ(fields.green.Mask(), c.green) << c.format;
        EXPECT_EQ(fields.blue.Mask(), c.blue) << c.format;
        EXPECT_EQ(fields.alpha.Mask(), c.alpha) << c.format;
    }
}

}  // namespace
