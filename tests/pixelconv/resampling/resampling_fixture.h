// Helpers of the resampling tests: sizes of a block, a converter whose codecs are made and paired as
// the driver makes them, so that one strategy can be run alone, and the check of refused sizes.
#pragma once

#include <cstdint>
#include <vector>

#include "pixelconv/codec_fixture.h"
#include "pixelconv/driver/conversion_strategies.h"
#include "pixelconv/codecs/row_services.h"
#include "platform/testing.h"

namespace codec_test {

struct Size3 {
    UINT width, height, depth;
};

// Boxes whose sizes a filter refuses: each conversion answers D3DERR_INVALIDCALL having allocated
// nothing but its two codecs and read nothing. The pixels behind the boxes are a few bytes of 1-byte
// pixels with rows and slices 0 bytes apart, so that every box can be addressed on every build and
// the filter's own refusal answers.
struct RefusedSize {
    const char* what;
    pixelconv::PixelBox from, to;
};

template <std::size_t N>
void ExpectRefusedBeforeAllocating(const RefusedSize (&cases)[N], DWORD flags)
{
    static BYTE pixels[64] = {};  // static: low in the address space, where 2^31 bytes past it do not wrap
    for (const RefusedSize& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        pixelconv::ConversionRegion source{pixels, D3DFMT_L8, 0, 0, c.from, c.from, 0, 0, 0, 0, nullptr};
        pixelconv::ConversionRegion dest{pixels, D3DFMT_L8, 0, 0, c.to, c.to, 0, 0, 0, 0, nullptr};
        pixelconv::PixelConverter converter;
        EXPECT_EQ(pixelconv::ConvertRegion(converter, dest, source, flags), D3DERR_INVALIDCALL);
        EXPECT_EQ(platform::CallCount(platform::Call::Allocate), 2u);
    }
    platform::ResetPlatform();
}

// The driver's work before the chain: the options handed to the regions, the destination codec
// made, then the source codec, then the pair prepared. The converter destroys the codecs.
struct PreparedConverter {
    PreparedConverter(pixelconv::ConversionRegion dest, pixelconv::ConversionRegion source, DWORD flags)
    {
        source.srgb = flags & pixelconv::ConversionFlags::SrgbIn;
        dest.srgb = flags & pixelconv::ConversionFlags::SrgbOut;
        dest.dither = flags & pixelconv::ConversionFlags::Dither;
        dest.diffuse = flags & pixelconv::ConversionFlags::DiffuseError;
        converter.flags = flags;
        converter.destCodec = pixelconv::CreateRowCodec(dest);
        converter.sourceCodec = pixelconv::CreateRowCodec(source);
        EXPECT_NE(converter.destCodec, nullptr);
        EXPECT_NE(converter.sourceCodec, nullptr);
        if (converter.destCodec != nullptr && converter.sourceCodec != nullptr)
            prepared = pixelconv::PreparePair(*converter.destCodec, *converter.sourceCodec);
    }

    pixelconv::PixelConverter converter;
    HRESULT prepared = E_FAIL;
};


// A pseudo-random word stream (xorshift), the same on every build.
struct Noise {
    std::uint32_t state = 2463534242u;
    std::uint32_t Next()
    {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    }
};

// A strategy that stands for the next one in the chain: it counts its runs and answers `answer`.
inline unsigned nextStrategyRuns = 0;
inline HRESULT nextStrategyAnswer = S_OK;
inline HRESULT NextStrategy(pixelconv::PixelConverter&)
{
    ++nextStrategyRuns;
    return nextStrategyAnswer;
}

// Runs `strategy` ahead of NextStrategy, which answers `next`, with the n-th allocation failing:
// the chain goes on past the failure, and the next strategy's answer decides, a decline leaving
// the failure's E_OUTOFMEMORY.
inline void ExpectChainGoesOnPastFailedAllocation(pixelconv::PixelConverter& converter,
                                                  pixelconv::ConversionStrategy strategy, unsigned n, HRESULT next)
{
    platform::ResetPlatform();
    platform::FailAt(platform::Call::Allocate, n);
    nextStrategyRuns = 0;
    nextStrategyAnswer = next;
    const pixelconv::ConversionStrategy chain[] = {strategy, NextStrategy};
    EXPECT_EQ(pixelconv::RunStrategyChain(converter, chain, 2), next == S_OK ? S_OK : E_OUTOFMEMORY);
    EXPECT_EQ(nextStrategyRuns, 1u);
}

}  // namespace codec_test
