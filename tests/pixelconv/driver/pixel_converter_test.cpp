// The conversion driver: the flag word and the options it hands to the regions, boxes inside out
// and empty, byte copy against colour conversion and the copy's placement, every failure with the
// allocation that causes it, and the copy of 4 × 4 blocks with codecs that stand in for the block
// and pair codecs.
#include <string>

#include "pixelconv/codec_fixture.h"
#include "pixelconv/driver/conversion_strategies.h"
#include "platform/testing.h"

namespace codec_test {
namespace {

using namespace pixelconv;
using platform::Call;

using Codes = std::vector<std::uint64_t>;

constexpr DWORD kFilterNone = ConversionFlags::FilterNone;
constexpr DWORD kSaverFlags = ConversionFlags::FilterNone | ConversionFlags::Dither;

void Fill(Image& image, const Codes& row)
{
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) image.SetPixel(x, row[x], y);
}

Codes Row(const Image& image, UINT y = 0)
{
    Codes pixels;
    for (UINT x = 0; x < image.width; ++x) pixels.push_back(image.Pixel(x, y));
    return pixels;
}

// Field by field: the native build pads the record before its palette pointer.
bool SameRegion(const ConversionRegion& a, const ConversionRegion& b)
{
    return a.data == b.data && a.format == b.format && a.rowPitch == b.rowPitch && a.slicePitch == b.slicePitch &&
           std::memcmp(&a.imageBox, &b.imageBox, sizeof a.imageBox) == 0 && std::memcmp(&a.box, &b.box, sizeof a.box) == 0 &&
           a.dither == b.dither && a.diffuse == b.diffuse && a.srgb == b.srgb && a.colorKey == b.colorKey &&
           a.palette == b.palette;
}

// ---- The flag word -----------------------------------------------------------------------------

// Invalid words touch nothing: no region field, no pixel, no allocation. Valid ones, whatever the
// filter kind, convert blocks of equal size, and hand each option bit on unchanged: dithering and
// diffusion to the destination alone, a gamma switch to each side.
TEST(ConvertRegion, TheFlagWord)
{
    const struct {
        const char* what;
        DWORD word;
        HRESULT expected;
    } cases[] = {
        {"Dither without a filter kind", 0x80000, D3DERR_INVALIDCALL},
        {"no bits at all", 0, D3DERR_INVALIDCALL},
        {"filter kind 6", 6, D3DERR_INVALIDCALL},
        {"filter kind 65535", 0xFFFF, D3DERR_INVALIDCALL},
        {"FilterNone with bit 23", 0x800001, D3DERR_INVALIDCALL},
        {"FilterNone with bit 31", 0x80000001, D3DERR_INVALIDCALL},
        {"FilterNone", 1, S_OK},
        {"FilterPoint with Dither", 0x80002, S_OK},
        {"FilterLinear with DiffuseError", 0x100003, S_OK},
        {"FilterTriangle with the mirror bits", 0x70004, S_OK},
        {"FilterBox with all seven option bits", 0x7F0005, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        Image from(D3DFMT_X8R8G8B8, 2, 2), to(D3DFMT_A8R8G8B8, 2, 2);
        Fill(from, {0x00102030, 0x00F0E0D0});
        Fill(to, {0x5A5A5A5A, 0x5A5A5A5A});
        // Option fields that the driver must overwrite, or leave alone, show which it wrote.
        ConversionRegion source = from.Region({7, 7, 7}), dest = to.Region({7, 7, 7});
        const ConversionRegion sourceBefore = source, destBefore = dest;
        PixelConverter converter;
        EXPECT_EQ(ConvertRegion(converter, dest, source, c.word), c.expected);
        EXPECT_EQ(converter.sourceCodec, nullptr);
        EXPECT_EQ(converter.destCodec, nullptr);
        EXPECT_EQ(converter.flags, c.word);
        if (FAILED(c.expected)) {
            EXPECT_TRUE(SameRegion(source, sourceBefore));
            EXPECT_TRUE(SameRegion(dest, destBefore));
            EXPECT_EQ(Row(to), (Codes{0x5A5A5A5A, 0x5A5A5A5A}));
            EXPECT_EQ(platform::CallCount(Call::Allocate), 0u);
            continue;
        }
        ConversionRegion sourceExpected = sourceBefore, destExpected = destBefore;
        sourceExpected.srgb = c.word & 0x200000;
        destExpected.srgb = c.word & 0x400000;
        destExpected.dither = c.word & 0x80000;
        destExpected.diffuse = c.word & 0x100000;
        EXPECT_TRUE(SameRegion(source, sourceExpected));
        EXPECT_TRUE(SameRegion(dest, destExpected));
        for (UINT y = 0; y < 2; ++y) EXPECT_EQ(Row(to, y), (Codes{0xFF102030, 0xFFF0E0D0}));
    }
}

// ---- Boxes -------------------------------------------------------------------------------------

// A box with an upper bound below its lower one, on either side, is refused like an invalid word:
// its extent would wrap to nearly 2^32 rows, bytes or slices. Inverted on both sides, the sizes
// agree and a copy would run; on one side, a resampling filter would.
TEST(ConvertRegion, BoxesTurnedInsideOutAreRefusedBeforeAnythingIsTouched)
{
    constexpr PixelBox kGood{1, 1, 3, 3, 0, 1}, kRightBeforeLeft{3, 1, 1, 3, 0, 1},
        kBottomAboveTop{1, 3, 3, 1, 0, 1}, kBackBeforeFront{1, 1, 3, 3, 1, 0};
    const struct {
        const char* what;
        PixelBox source, dest;
    } cases[] = {
        {"right below left on both sides", kRightBeforeLeft, kRightBeforeLeft},
        {"bottom below top on both sides", kBottomAboveTop, kBottomAboveTop},
        {"back below front on both sides", kBackBeforeFront, kBackBeforeFront},
        {"right below left in the source", kRightBeforeLeft, kGood},
        {"bottom below top in the source", kBottomAboveTop, kGood},
        {"back below front in the source", kBackBeforeFront, kGood},
        {"right below left in the destination", kGood, kRightBeforeLeft},
        {"bottom below top in the destination", kGood, kBottomAboveTop},
        {"back below front in the destination", kGood, kBackBeforeFront},
    };
    for (const DWORD destFormat : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {  // a copy, a conversion
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (destFormat == D3DFMT_X8R8G8B8 ? ", same format" : ", another format"));
            platform::ResetPlatform();
            LaidOutImage from(D3DFMT_X8R8G8B8, 16, 64, 2, 0), to(destFormat, 8, 32, 2, 0);
            ConversionRegion source = from.Region(c.source), dest = to.Region(c.dest);
            source.imageBox = dest.imageBox = {0, 0, 4, 4, 0, 2};
            const ConversionRegion sourceBefore = source, destBefore = dest;
            const std::vector<BYTE> destBytes = to.memory;
            PixelConverter converter;
            // Diffusion would have the destination codec allocate its row at once.
            EXPECT_EQ(ConvertRegion(converter, dest, source, kSaverFlags | ConversionFlags::DiffuseError),
                      D3DERR_INVALIDCALL);
            EXPECT_EQ(converter.sourceCodec, nullptr);
            EXPECT_EQ(converter.destCodec, nullptr);
            EXPECT_TRUE(SameRegion(source, sourceBefore));
            EXPECT_TRUE(SameRegion(dest, destBefore));
            EXPECT_EQ(to.memory, destBytes);
            EXPECT_EQ(platform::CallCount(Call::Allocate), 0u);
        }
    }
}

// An empty box describes no pixels: two of equal size convert, by copy or through colour, with or
// without error diffusion (whose row then holds only its two edge entries), and write nothing.
TEST(ConvertRegion, EmptyBoxesOfEqualSizeWriteNothing)
{
    const struct {
        const char* what;
        PixelBox box;
    } cases[] = {
        {"right equal to left", {2, 0, 2, 3, 0, 2}},
        {"bottom equal to top", {0, 1, 3, 1, 0, 2}},
        {"back equal to front", {0, 0, 3, 3, 1, 1}},
        {"nothing at all", {0, 0, 0, 0, 0, 0}},
    };
    for (const DWORD destFormat : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        for (const DWORD flags : {kSaverFlags, kSaverFlags | ConversionFlags::DiffuseError}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (destFormat == D3DFMT_X8R8G8B8 ? ", same format" : ", another format") +
                             (flags & ConversionFlags::DiffuseError ? ", diffusing" : ""));
                LaidOutImage from(D3DFMT_X8R8G8B8, 12, 36, 2, 0), to(destFormat, 6, 18, 2, 0);
                ConversionRegion source = from.Region(c.box), dest = to.Region(c.box);
                const std::vector<BYTE> destBytes = to.memory;
                PixelConverter converter;
                EXPECT_EQ(ConvertRegion(converter, dest, source, flags), S_OK);
                EXPECT_EQ(to.memory, destBytes);
            }
        }
    }
}

// An empty destination needs no work whatever the source's size and the filter: nothing is read
// or written, and no strategy runs to divide by its size.
TEST(ConvertRegion, AnEmptyDestinationNeedsNoWork)
{
    const PixelBox empties[] = {{1, 0, 1, 3, 0, 1}, {0, 2, 3, 2, 0, 1}, {0, 0, 3, 3, 1, 1}};
    for (const PixelBox& empty : empties) {
        for (DWORD filter = ConversionFlags::FilterNone; filter <= ConversionFlags::FilterBox; ++filter) {
            SCOPED_TRACE(std::to_string(filter));
            LaidOutImage from(D3DFMT_X8R8G8B8, 12, 36, 1, 0), to(D3DFMT_R5G6B5, 6, 18, 1, 0);
            ConversionRegion source = from.Region({0, 0, 3, 3, 0, 1}), dest = to.Region(empty);
            const std::vector<BYTE> destBytes = to.memory;
            PixelConverter converter;
            EXPECT_EQ(ConvertRegion(converter, dest, source, filter | ConversionFlags::DiffuseError), S_OK);
            EXPECT_EQ(to.memory, destBytes);
        }
    }
}

// ---- Byte copy or colour conversion -------------------------------------------------------------

// X8R8G8B8 shows which strategy ran: a byte copy keeps the ignored top byte, a conversion writes 0.
TEST(ConvertRegion, CopiesBytesOnlyWhenNothingChanges)
{
    const Codes source = {0xAB000000, 0xAB808080, 0xABFFFFFF, 0xAB40C0FF};
    constexpr DWORD kMidGreyKey = 0xFF808080;  // X8R8G8B8 decodes alpha 1
    const struct {
        const char* what;
        DWORD destFormat;
        DWORD colorKey;
        DWORD flags;
        Codes expected;
    } cases[] = {
        {"same format and size", D3DFMT_X8R8G8B8, 0, kSaverFlags, source},
        {"another format", D3DFMT_A8R8G8B8, 0, kSaverFlags, {0xFF000000, 0xFF808080, 0xFFFFFFFF, 0xFF40C0FF}},
        {"a colour key on the source: keyed pixels become transparent black", D3DFMT_X8R8G8B8, kMidGreyKey,
         kSaverFlags, {0x00000000, 0x00000000, 0x00FFFFFF, 0x0040C0FF}},
        // 0x80: (128/255)^2.2 × 255 = 55.98; 0x40: 12.18; 0xC0: 136.6.
        {"gamma-encoded source only: decoded through the tables", D3DFMT_X8R8G8B8, 0,
         kFilterNone | ConversionFlags::SrgbIn, {0x00000000, 0x00383838, 0x00FFFFFF, 0x000C89FF}},
        {"both sides gamma encoded: copied", D3DFMT_X8R8G8B8, 0,
         kSaverFlags | ConversionFlags::SrgbIn | ConversionFlags::SrgbOut, source},
        {"both sides gamma encoded, with a key: converted without gamma", D3DFMT_X8R8G8B8, kMidGreyKey,
         kSaverFlags | ConversionFlags::SrgbIn | ConversionFlags::SrgbOut,
         {0x00000000, 0x00000000, 0x00FFFFFF, 0x0040C0FF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image from(D3DFMT_X8R8G8B8, 4, 2), to(c.destFormat, 4, 2);
        Fill(from, source);
        ConversionRegion sourceRegion = from.Region({.colorKey = c.colorKey}), destRegion = to.Region();
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, destRegion, sourceRegion, c.flags), S_OK);
        for (UINT y = 0; y < 2; ++y) EXPECT_EQ(Row(to, y), c.expected) << "row " << y;
    }
}

// Entries 0 and 1 are both black: a byte copy keeps index 1, a conversion finds entry 0 first.
TEST(ConvertRegion, CopiesIndicesOnlyUnderEqualPalettes)
{
    PaletteEntry ramp[256], sameRamp[256], reversed[256];
    for (unsigned i = 0; i < 256; ++i) {
        const BYTE level = static_cast<BYTE>(i == 1 ? 0 : i);
        ramp[i] = sameRamp[i] = {level, level, level, 255};
    }
    for (unsigned i = 0; i < 256; ++i) reversed[i] = ramp[255 - i];
    const struct {
        const char* what;
        const PaletteEntry* destPalette;
        Codes expected;
    } cases[] = {
        {"the same palette", ramp, {0, 1, 2, 255}},
        {"an equal palette", sameRamp, {0, 1, 2, 255}},
        {"another palette: through colour", reversed, {254, 254, 253, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image from(D3DFMT_P8, 4), to(D3DFMT_P8, 4);
        Fill(from, {0, 1, 2, 255});
        ConversionRegion source = from.Region({.palette = ramp}), dest = to.Region({.palette = c.destPalette});
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, kSaverFlags), S_OK);
        EXPECT_EQ(Row(to), c.expected);
    }
}

// Between P8 and A8P8 under one palette each index survives, also where entries repeat a colour
// and their alphas differ from A8P8's own; A8P8 takes its alpha from its field or, from P8, from the
// entry. Under another palette, or with a colour key, the pixels go through colour.
TEST(ConvertRegion, IndicesPassBetweenTheIndexedFormatsUnderEqualPalettes)
{
    PaletteEntry palette[256], other[256];
    for (unsigned i = 0; i < 256; ++i) {
        // Entries 2 and 3 repeat entry 1's colour; alphas vary from entry to entry.
        const BYTE level = static_cast<BYTE>(i == 2 || i == 3 ? 1 : i);
        palette[i] = {level, BYTE(255 - level), BYTE(level / 3), BYTE(i * 37)};
        other[i] = palette[i];
    }
    std::swap(other[7], other[8]);
    const Codes a8p8 = {0x0003, 0xFF02, 0x1001, 0x80FE, 0x0007};
    const Codes p8 = {3, 2, 1, 254, 7};
    const struct {
        const char* what;
        DWORD from, to;
        const PaletteEntry* destPalette;
        DWORD colorKey;
        Codes source, expected;
    } cases[] = {
        {"A8P8 to P8", D3DFMT_A8P8, D3DFMT_P8, palette, 0, a8p8, p8},
        {"P8 to A8P8: alpha from the entry", D3DFMT_P8, D3DFMT_A8P8, palette, 0, p8,
         {0x6F03, 0x4A02, 0x2501, 0xB6FE, 0x0307}},
        // The search weighs each pixel's own alpha against the entries' alphas, and so moves the
        // indices whose alpha differs from their entry's; entry 7's colour is entry 8's in `other`.
        {"A8P8 to P8 under another palette: through colour and alpha", D3DFMT_A8P8, D3DFMT_P8, other, 0, a8p8,
         {0, 6, 8, 253, 8}},
        {"A8P8 to P8 with a colour key: through colour and alpha", D3DFMT_A8P8, D3DFMT_P8, palette, 0x12345678, a8p8,
         {0, 6, 7, 253, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image from(c.from, 5), to(c.to, 5);
        Fill(from, c.source);
        ConversionRegion source = from.Region({.colorKey = c.colorKey, .palette = palette});
        ConversionRegion dest = to.Region({.palette = c.destPalette});
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, kSaverFlags), S_OK);
        EXPECT_EQ(Row(to), c.expected);
    }
}

// The byte copy of every pixel size, from a box at an offset into a box at another, slice by
// slice, each side at its own row and slice pitches (odd ones among them): every byte of the
// destination box is the source's, every byte around it is as it was. X8R8G8B8 keeps its ignored
// byte, which a conversion would clear, and the float formats their bits.
TEST(ConvertRegion, ACopyMovesEachSideAtItsOwnPitches)
{
    constexpr DWORD kOneOfEachSize[] = {D3DFMT_A8,        D3DFMT_R5G6B5,        D3DFMT_R8G8B8,       D3DFMT_X8R8G8B8,
                                        kFormatR16G16B16, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F};
    for (const DWORD format : kOneOfEachSize) {
        const UINT bytesPerPixel = LookupPixelFormat(format).bitsPerPixel / 8;
        SCOPED_TRACE(bytesPerPixel);
        // The source holds 7 × 4 × 3 pixels, the destination 6 × 5 × 3, with bytes to spare in each
        // row and slice.
        const UINT sourceRowPitch = 7 * bytesPerPixel + 1, destRowPitch = 6 * bytesPerPixel + 5;
        LaidOutImage from(format, sourceRowPitch, sourceRowPitch * 4 + 3, 3, 0),
            to(format, destRowPitch, destRowPitch * 5 + 2, 3, 1);
        std::uint32_t state = 2463534242u;
        for (BYTE& b : from.memory) b = static_cast<BYTE>(state ^= state << 13, state ^= state >> 17, state ^= state << 5);
        const std::vector<BYTE> sourceBytes = from.memory;
        constexpr PixelBox kSourceBox{2, 1, 5, 3, 1, 3}, kDestBox{3, 2, 6, 4, 0, 2};
        ConversionRegion source = from.Region(kSourceBox), dest = to.Region(kDestBox);
        std::vector<BYTE> expected = to.memory;
        for (UINT z = 0; z < 2; ++z)
            for (UINT y = 0; y < 2; ++y)
                for (UINT x = 0; x < 3; ++x)
                    std::memcpy(&expected[to.Offset(kDestBox.left + x, kDestBox.top + y, kDestBox.front + z)],
                                &sourceBytes[from.Offset(kSourceBox.left + x, kSourceBox.top + y, kSourceBox.front + z)],
                                bytesPerPixel);
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, kSaverFlags), S_OK);
        EXPECT_EQ(to.memory, expected);
        EXPECT_EQ(from.memory, sourceBytes);
    }
}

// ---- Failures ----------------------------------------------------------------------------------

// Each allocation of one conversion made to fail in turn, in the order the driver makes them; the
// destination is written only by a conversion that succeeds.
TEST(ConvertRegion, EachAllocationFailureHasItsResult)
{
    PaletteEntry palette[256];
    for (unsigned i = 0; i < 256; ++i) palette[i] = {BYTE(i), BYTE(255 - i), BYTE(i / 2), 255};
    const DWORD flags = kSaverFlags | ConversionFlags::DiffuseError | ConversionFlags::SrgbOut;
    const struct {
        const char* allocation;
        HRESULT expected;
    } allocations[] = {
        {"the destination codec", E_FAIL},
        {"its diffusion row: it works without", S_OK},
        {"the source codec", E_FAIL},
        {"the source's palette colours", E_FAIL},
        {"the destination's scratch row for gamma encoding", E_OUTOFMEMORY},
        {"the same-size conversion's row: it runs out of memory, and ResampleNone converts the block", S_OK},
    };
    const auto convert = [&](Image& to) {
        Image from(D3DFMT_P8, 3, 2);
        Fill(from, {0, 100, 255});
        ConversionRegion source = from.Region({.palette = palette}), dest = to.Region();
        PixelConverter converter;
        const HRESULT result = ConvertRegion(converter, dest, source, flags);
        EXPECT_EQ(converter.sourceCodec, nullptr);
        EXPECT_EQ(converter.destCodec, nullptr);
        return result;
    };
    platform::ResetPlatform();
    Image good(D3DFMT_A8R8G8B8, 3, 2);
    ASSERT_EQ(convert(good), S_OK);
    ASSERT_EQ(platform::CallCount(Call::Allocate), runtime::CountOf(allocations));
    for (unsigned nth = 1; nth <= runtime::CountOf(allocations); ++nth) {
        SCOPED_TRACE(allocations[nth - 1].allocation);
        platform::ResetPlatform();
        platform::FailAt(Call::Allocate, nth);
        Image to(D3DFMT_A8R8G8B8, 3, 2);
        Fill(to, {0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A});
        EXPECT_EQ(convert(to), allocations[nth - 1].expected);
        if (FAILED(allocations[nth - 1].expected)) {
            for (UINT y = 0; y < 2; ++y) EXPECT_EQ(Row(to, y), (Codes{0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A}));
        }
    }
    platform::ResetPlatform();
}

// The chain's rule, over strategies that answer from a script: a strategy that declines or runs out
// of memory passes the job on; running out of memory is the result when nothing later converts; any
// other failure ends the chain at once.
std::vector<HRESULT> scriptedAnswers;
unsigned strategiesRun = 0;
HRESULT ScriptedStrategy(PixelConverter&) { return scriptedAnswers[strategiesRun++]; }

TEST(StrategyChain, DecliningRunningOutOfMemoryAndFailingAreToldApart)
{
    const struct {
        std::vector<HRESULT> answers;
        HRESULT result;
        unsigned run;
    } cases[] = {
        {{kStrategyDeclines, kStrategyDeclines, kStrategyDeclines}, kStrategyDeclines, 3},
        {{kStrategyDeclines, E_OUTOFMEMORY, kStrategyDeclines}, E_OUTOFMEMORY, 3},
        {{E_OUTOFMEMORY, S_OK, kStrategyDeclines}, S_OK, 2},
        {{kStrategyDeclines, S_FALSE, kStrategyDeclines}, S_OK, 2},
        {{E_OUTOFMEMORY, D3DERR_INVALIDCALL, S_OK}, D3DERR_INVALIDCALL, 2},
        {{kStrategyDeclines, static_cast<HRESULT>(0x80070057), S_OK}, static_cast<HRESULT>(0x80070057), 2},  // E_INVALIDARG
    };
    for (const auto& c : cases) {
        scriptedAnswers = c.answers;
        strategiesRun = 0;
        const ConversionStrategy chain[] = {ScriptedStrategy, ScriptedStrategy, ScriptedStrategy};
        PixelConverter converter;
        EXPECT_EQ(RunStrategyChain(converter, chain, 3), c.result);
        EXPECT_EQ(strategiesRun, c.run);
    }
}

TEST(ConvertRegion, WithoutACodecOrAStrategyNothingIsWritten)
{
    const struct {
        const char* what;
        DWORD sourceFormat, destFormat;
        UINT sourceWidth;
        DWORD flags;
    } cases[] = {
        {"a source format without a codec", D3DFMT_D24S8, D3DFMT_A8R8G8B8, 4, kSaverFlags},
        {"a destination format without a codec", D3DFMT_A8R8G8B8, D3DFMT_D24S8, 4, kSaverFlags},
        {"an empty source under a filter: no strategy has a row to read", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0,
         ConversionFlags::FilterPoint | ConversionFlags::Dither},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image from(c.sourceFormat, c.sourceWidth, 4), to(c.destFormat, 4, 4);
        std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
        ConversionRegion source = from.Region(), dest = to.Region();
        PixelConverter converter;
        EXPECT_EQ(ConvertRegion(converter, dest, source, c.flags), E_FAIL);
        EXPECT_EQ(converter.destCodec, nullptr);
        EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
    }
}

// ---- Blocks ------------------------------------------------------------------------------------

// Stands in for the block and pair codecs, which are not pixel-addressable: it reads and writes no
// pixels and records what the driver asks of it.
class RecordingCodec final : public RowCodec {
public:
    RecordingCodec(const ConversionRegion& region, std::string name, std::vector<std::string>* log)
        : RowCodec(region, 0, KindUnsigned), name_(std::move(name)), log_(log)
    {
    }
    static RowCodec* Make(const ConversionRegion& region, std::string name, std::vector<std::string>* log)
    {
        void* memory = AllocateMemory(sizeof(RecordingCodec));
        return new (memory, runtime::kPlacement) RecordingCodec(region, std::move(name), log);
    }

    void Destroy(UINT flags) override
    {
        log_->push_back(name_ + " destroyed");
        runtime::DestroyObject(this, flags);
    }
    void DecodeRow(UINT row, UINT slice, Color*) override { Record("decode", row, slice); }
    void EncodeRow(UINT row, UINT slice, Color*) override { Record("encode", row, slice); }

private:
    void Record(const char* what, UINT row, UINT slice)
    {
        log_->push_back(name_ + " " + what + " " + std::to_string(slice) + ":" + std::to_string(row));
    }

    std::string name_;
    std::vector<std::string>* log_;
};

// An image of 4 × 4 blocks (or two-pixel pairs) whose bytes differ from one another.
struct ElementImage {
    ElementImage(DWORD format, UINT width, UINT height, UINT depth, BYTE seed)
        : format(format), info(LookupPixelFormat(format)), rowPitch(width / info.blockWidth * info.bytesPerBlock),
          slicePitch(rowPitch * (height / info.blockHeight)), bytes(std::size_t{slicePitch} * depth)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(seed + i * 7);
    }
    ConversionRegion Region(const PixelBox& box)
    {
        return {bytes.data(), format, rowPitch, slicePitch, box, box, 0, 0, 0, 0, nullptr};
    }

    DWORD format;
    const PixelFormatInfo& info;
    UINT rowPitch, slicePitch;
    std::vector<BYTE> bytes;
};

std::vector<std::string> RunWithRecordingCodecs(const ConversionRegion& dest, const ConversionRegion& source)
{
    std::vector<std::string> log;
    PixelConverter converter;
    converter.destCodec = RecordingCodec::Make(dest, "dest", &log);
    converter.sourceCodec = RecordingCodec::Make(source, "source", &log);
    EXPECT_EQ(RunConversionStrategies(converter), S_OK);
    return log;
}

// Blocks on the 4 × 4 grid are copied whole, each side from its own box and at its own pitches, slice
// by slice, 8 bytes a block for DXT1 and 16 for the others. The holder destroys the destination
// codec first.
TEST(CopyBlocks, CopiesWholeBlocksFromBoxToBox)
{
    for (DWORD format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        SCOPED_TRACE(LookupPixelFormat(format).bytesPerBlock);
        // The middle 8 × 4 of the second row of blocks of both source slices, into the box at (4, 4)
        // of destination slices 1 and 2.
        ElementImage source(format, 16, 8, 2, 1), dest(format, 12, 8, 3, 0);
        const std::vector<BYTE> destBefore = dest.bytes;
        EXPECT_EQ(RunWithRecordingCodecs(dest.Region({4, 4, 12, 8, 1, 3}), source.Region({4, 4, 12, 8, 0, 2})),
                  (std::vector<std::string>{"dest destroyed", "source destroyed"}));
        const std::size_t block = source.info.bytesPerBlock;
        std::vector<BYTE> expected = destBefore;
        for (std::size_t slice = 0; slice < 2; ++slice)
            std::copy_n(source.bytes.begin() + slice * source.slicePitch + source.rowPitch + block, 2 * block,
                        expected.begin() + (slice + 1) * dest.slicePitch + dest.rowPitch + block);
        EXPECT_EQ(dest.bytes, expected);
    }
}

// A box off the block grid, or a pair format, is not copied: it goes on to be decoded and encoded
// row by row, in order.
TEST(CopyBlocks, WhatItCannotCopyIsConverted)
{
    const struct {
        const char* what;
        DWORD format;
        PixelBox sourceBox;
    } cases[] = {
        {"DXT1 off the grid", D3DFMT_DXT1, {2, 0, 10, 4, 0, 1}},
        {"a pair format", D3DFMT_YUY2, {0, 0, 8, 4, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ElementImage source(c.format, 12, 4, 1, 1), dest(c.format, 8, 4, 1, 0);
        const std::vector<BYTE> destBefore = dest.bytes;
        EXPECT_EQ(RunWithRecordingCodecs(dest.Region({0, 0, 8, 4, 0, 1}), source.Region(c.sourceBox)),
                  (std::vector<std::string>{"source decode 0:0", "dest encode 0:0", "source decode 0:1", "dest encode 0:1",
                                            "source decode 0:2", "dest encode 0:2", "source decode 0:3", "dest encode 0:3",
                                            "dest destroyed", "source destroyed"}));
        EXPECT_EQ(dest.bytes, destBefore);
    }
}

}  // namespace
}  // namespace codec_test
