// The resampling strategies without a filter: FilterNone's copied corner, padding and fill (also
// under error diffusion and into another numeric kind), FilterPoint's samples and the sizes it
// refuses, empty sources, and the allocation failures of both.
#include <algorithm>

#include "platform/testing.h"
#include "pixelconv/resampling/resampling_fixture.h"

namespace codec_test {
namespace {

using namespace pixelconv;
using platform::Call;

// Pixel (x, y, z) of a source that names its own position, opaque.
std::uint64_t Named(UINT x, UINT y, UINT z) { return 0xFF000000u | z << 16 | y << 8 | x; }

void FillNamed(Image& image)
{
    for (UINT z = 0; z < image.depth; ++z)
        for (UINT y = 0; y < image.height; ++y)
            for (UINT x = 0; x < image.width; ++x) image.SetPixel(x, Named(x, y, z), y, z);
}

// ---- FilterNone -------------------------------------------------------------------------------

// The overlapping corner is copied (8-bit channels keep their codes, dithered or not) and every
// other destination pixel is a zero colour: transparent black.
TEST(ResampleNone, CopiesTheCornerAndPadsWithZeroColours)
{
    const struct {
        Size3 from, to;
    } cases[] = {
        {{4, 4, 1}, {6, 2, 1}},  // the top two rows in the first four columns, columns 4 and 5 zero
        {{4, 4, 1}, {2, 6, 1}},  // cropped on the right, rows 4 and 5 zero
        {{3, 2, 2}, {4, 3, 3}},  // a volume: a zero column, a zero row and a zero slice
        {{5, 5, 3}, {2, 2, 1}},  // cropped on every axis
    };
    for (const DWORD flags : {ConversionFlags::FilterNone, ConversionFlags::FilterNone | ConversionFlags::Dither})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.from.width << "x" << c.from.height << "x" << c.from.depth << " to "
                                            << c.to.width << "x" << c.to.height << "x" << c.to.depth << " flags " << flags);
            Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
            Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
            FillNamed(from);
            std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
            ConversionRegion source = from.Region(), dest = to.Region();
            PixelConverter converter;
            ASSERT_EQ(ConvertRegion(converter, dest, source, flags), S_OK);
            for (UINT z = 0; z < to.depth; ++z)
                for (UINT y = 0; y < to.height; ++y)
                    for (UINT x = 0; x < to.width; ++x) {
                        const bool inside = x < from.width && y < from.height && z < from.depth;
                        EXPECT_EQ(to.Pixel(x, y, z), inside ? Named(x, y, z) : 0u) << x << "," << y << "," << z;
                    }
        }
}

// EncodeRow adds the errors diffused from above into the row it is given. The padding and the fill
// rows start from zero colours on every row all the same: the destination is exactly what a source
// holding zero pixels there gives, converted at equal size.
TEST(ResampleNone, PaddingAndFillStayZeroColoursUnderErrorDiffusion)
{
    const struct {
        DWORD format;
        DWORD options;
    } cases[] = {
        {D3DFMT_R3G3B2, ConversionFlags::DiffuseError},
        {D3DFMT_R5G6B5, ConversionFlags::DiffuseError | ConversionFlags::Dither},
        {D3DFMT_A4R4G4B4, ConversionFlags::DiffuseError},
    };
    constexpr UINT kSourceSide = 4, kDestSide = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", options " << std::hex << c.options);
        Image from(D3DFMT_A8R8G8B8, kSourceSide, kSourceSide), padded(D3DFMT_A8R8G8B8, kDestSide, kDestSide);
        Noise noise;
        for (UINT y = 0; y < kSourceSide; ++y)
            for (UINT x = 0; x < kSourceSide; ++x) {
                const std::uint64_t pixel = noise.Next() | 0x80000000u;
                from.SetPixel(x, pixel, y);
                padded.SetPixel(x, pixel, y);
            }
        Image resampled(c.format, kDestSide, kDestSide), reference(c.format, kDestSide, kDestSide);
        ConversionRegion source = from.Region(), dest = resampled.Region();
        ConversionRegion paddedSource = padded.Region(), referenceDest = reference.Region();
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, ConversionFlags::FilterNone | c.options), S_OK);
        ASSERT_EQ(ConvertRegion(converter, referenceDest, paddedSource, ConversionFlags::FilterNone | c.options), S_OK);
        EXPECT_EQ(resampled.bytes, reference.bytes);
    }
}

// Zero colours are the source's: a signed destination fed from an unsigned source receives −1.
TEST(ResampleNone, ZeroColoursAreTheSourcesAcrossNumericKinds)
{
    Image from(D3DFMT_A8R8G8B8, 1, 1), to(D3DFMT_V8U8, 3, 2), zero(D3DFMT_A8R8G8B8, 1, 1), zeroTo(D3DFMT_V8U8, 1, 1);
    from.SetPixel(0, 0xFFFFFFFF);
    ConversionRegion source = from.Region(), dest = to.Region();
    ConversionRegion zeroSource = zero.Region(), zeroDest = zeroTo.Region();
    PixelConverter converter;
    ASSERT_EQ(ConvertRegion(converter, dest, source, ConversionFlags::FilterNone), S_OK);
    ASSERT_EQ(ConvertRegion(converter, zeroDest, zeroSource, ConversionFlags::FilterNone), S_OK);
    // A negative code in both bytes, not the code of 0.
    EXPECT_GE(zeroTo.Pixel(0) & 0xFF, 0x80u);
    EXPECT_GE(zeroTo.Pixel(0) >> 8, 0x80u);
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 3; ++x)
            if (x != 0 || y != 0) {
                EXPECT_EQ(to.Pixel(x, y), zeroTo.Pixel(0)) << x << "," << y;
            }
    EXPECT_EQ(to.Pixel(0, 0), 0x7F7Fu);
}

// ---- FilterPoint ------------------------------------------------------------------------------

// Sample i of an axis comes from source sample (i × step) >> 16, step = source × 65536 / destination
// rounded down: no half-pixel offset.
TEST(ResamplePoint, TakesTheSampleAtEachWholeStep)
{
    const struct {
        Size3 from, to;
        std::vector<UINT> columns, rows, slices;
    } cases[] = {
        {{4, 1, 1}, {3, 1, 1}, {0, 1, 2}, {0}, {0}},
        {{3, 1, 1}, {6, 1, 1}, {0, 0, 1, 1, 2, 2}, {0}, {0}},
        {{7, 5, 1}, {5, 2, 1}, {0, 1, 2, 4, 5}, {0, 2}, {0}},
        {{2, 3, 4}, {3, 4, 2}, {0, 0, 1}, {0, 0, 1, 2}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width << "x" << c.from.height << "x" << c.from.depth);
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        Image to(D3DFMT_A8R8G8B8, c.to.width, c.to.height, c.to.depth);
        FillNamed(from);
        ConversionRegion source = from.Region(), dest = to.Region();
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, dest, source, ConversionFlags::FilterPoint | ConversionFlags::Dither), S_OK);
        for (UINT z = 0; z < to.depth; ++z)
            for (UINT y = 0; y < to.height; ++y)
                for (UINT x = 0; x < to.width; ++x)
                    EXPECT_EQ(to.Pixel(x, y, z), Named(c.columns[x], c.rows[y], c.slices[z])) << x << "," << y << "," << z;
    }
}

// A size of 65536 or more on any axis of either side overflows the 16.16 steps: the job is refused,
// which ends the chain, and nothing is written. 65535 still fits.
TEST(ResamplePoint, RefusesSizesBeyondItsSteps)
{
    const struct {
        UINT sourceWidth, destWidth;
        HRESULT result;
    } cases[] = {
        {65536, 2, D3DERR_INVALIDCALL},
        {2, 65536, D3DERR_INVALIDCALL},
        {65535, 3, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << " to " << c.destWidth);
        Image from(D3DFMT_L8, c.sourceWidth, 1), to(D3DFMT_L8, c.destWidth, 1);
        std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
        ConversionRegion source = from.Region(), dest = to.Region();
        PixelConverter converter;
        EXPECT_EQ(ConvertRegion(converter, dest, source, ConversionFlags::FilterPoint), c.result);
        if (FAILED(c.result)) {
            EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
        }
    }
    // The same on the other axes, asked of the strategy alone.
    const struct {
        Size3 from, to;
    } tall[] = {{{1, 65536, 1}, {1, 1, 1}}, {{1, 1, 65536}, {1, 1, 1}}, {{1, 1, 1}, {1, 1, 65536}}};
    for (const auto& c : tall) {
        Image from(D3DFMT_L8, c.from.width, c.from.height, c.from.depth), to(D3DFMT_L8, c.to.width, c.to.height, c.to.depth);
        PreparedConverter prepared(to.Region(), from.Region(), ConversionFlags::FilterPoint);
        ASSERT_EQ(prepared.prepared, S_OK);
        EXPECT_EQ(ResamplePoint(prepared.converter), D3DERR_INVALIDCALL);
    }
}

// ---- Both, and the box filter, on an empty source -----------------------------------------------

// An empty source with a non-empty destination: FilterNone writes the zero fill; the other filters
// have no row to read, every strategy declines, and nothing is written.
TEST(ResampleEmptySource, OnlyFilterNoneWritesTheFill)
{
    const PixelBox emptyBoxes[] = {{1, 1, 1, 3, 0, 1}, {1, 1, 3, 1, 0, 1}, {1, 1, 3, 3, 1, 1}};
    for (const PixelBox& empty : emptyBoxes)
        for (const DWORD filter : {ConversionFlags::FilterNone, ConversionFlags::FilterPoint, ConversionFlags::FilterBox}) {
            SCOPED_TRACE(testing::Message() << "filter " << filter << ", box " << empty.Width() << "x" << empty.Height()
                                            << "x" << empty.Depth());
            LaidOutImage from(D3DFMT_A8R8G8B8, 16, 64, 2, 3);
            Image to(D3DFMT_A8R8G8B8, 2, 2);
            std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
            ConversionRegion source = from.Region(empty), dest = to.Region();
            PixelConverter converter;
            const HRESULT result = ConvertRegion(converter, dest, source, filter);
            if (filter == ConversionFlags::FilterNone) {
                EXPECT_EQ(result, S_OK);
                EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0));
            } else {
                EXPECT_EQ(result, E_FAIL);
                EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
            }
        }
    Image none(D3DFMT_A8R8G8B8, 0, 2), to(D3DFMT_A8R8G8B8, 2, 2);
    PreparedConverter prepared(to.Region(), none.Region(), ConversionFlags::FilterPoint);
    ASSERT_EQ(prepared.prepared, S_OK);
    EXPECT_EQ(ResamplePoint(prepared.converter), kStrategyDeclines);
}

// ---- Allocation failures ------------------------------------------------------------------------

// Each of the strategy's allocations in turn fails: it answers E_OUTOFMEMORY, writes nothing and
// leaks nothing (the leak checker sees the rest), and the chain goes on to the next strategy, which
// then decides the result.
TEST(UnfilteredResampling, EachAllocationFailureFallsThrough)
{
    const struct {
        const char* what;
        ConversionStrategy strategy;
        DWORD flags;
        Size3 from, to;
    } cases[] = {
        {"none", ResampleNone, ConversionFlags::FilterNone, {4, 4, 1}, {6, 2, 1}},
        {"none, diffused", ResampleNone, ConversionFlags::FilterNone | ConversionFlags::DiffuseError, {3, 3, 2}, {2, 4, 3}},
        {"point", ResamplePoint, ConversionFlags::FilterPoint | ConversionFlags::Dither, {4, 3, 2}, {3, 5, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image from(D3DFMT_A8R8G8B8, c.from.width, c.from.height, c.from.depth);
        FillNamed(from);
        unsigned allocations = 0;
        {
            Image to(D3DFMT_R5G6B5, c.to.width, c.to.height, c.to.depth);
            PreparedConverter prepared(to.Region(), from.Region(), c.flags);
            ASSERT_EQ(prepared.prepared, S_OK);
            platform::ResetPlatform();
            ASSERT_EQ(c.strategy(prepared.converter), S_OK);
            allocations = platform::CallCount(Call::Allocate);
        }
        ASSERT_EQ(allocations, 2u);
        for (unsigned n = 1; n <= allocations; ++n) {
            SCOPED_TRACE(n);
            Image to(D3DFMT_R5G6B5, c.to.width, c.to.height, c.to.depth);
            std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
            PreparedConverter prepared(to.Region(), from.Region(), c.flags);
            ASSERT_EQ(prepared.prepared, S_OK);
            platform::ResetPlatform();
            platform::FailAt(Call::Allocate, n);
            EXPECT_EQ(c.strategy(prepared.converter), E_OUTOFMEMORY);
            EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
            for (const HRESULT next : {S_OK, kStrategyDeclines})
                ExpectChainGoesOnPastFailedAllocation(prepared.converter, c.strategy, n, next);
        }
        platform::ResetPlatform();
    }
}

// A source whose rows cannot be decoded (the block codec's cache cannot be had) stops the strategy
// before it encodes anything: its result is the codec's failure.
TEST(UnfilteredResampling, ARowTheSourceCannotDecodeIsNeverEncoded)
{
    for (const DWORD flags : {ConversionFlags::FilterNone, ConversionFlags::FilterPoint}) {
        SCOPED_TRACE(flags);
        std::vector<BYTE> blocks(8 * 4, 0x33);
        const PixelBox box{0, 0, 8, 8, 0, 1};
        ConversionRegion source{blocks.data(), D3DFMT_DXT1, 2 * 8, 4 * 8, box, box, 0, 0, 0, 0, nullptr};
        Image to(D3DFMT_A8R8G8B8, 4, 4);
        std::fill(to.bytes.begin(), to.bytes.end(), BYTE{0x5A});
        PreparedConverter prepared(to.Region(), source, flags);
        ASSERT_EQ(prepared.prepared, S_OK);
        const ConversionStrategy strategy = flags == ConversionFlags::FilterNone ? ResampleNone : ResamplePoint;
        platform::ResetPlatform();
        // The strategy's two rows, then the codec's first cache.
        platform::FailAt(Call::Allocate, 3, 100);
        EXPECT_EQ(strategy(prepared.converter), E_OUTOFMEMORY);
        EXPECT_EQ(to.bytes, std::vector<BYTE>(to.bytes.size(), 0x5A));
        platform::ResetPlatform();
    }
}

}  // namespace
}  // namespace codec_test
