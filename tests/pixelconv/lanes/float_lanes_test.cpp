// The lane type: the SSE2 lanes against the scalar lanes they must equal bit for bit, operation by
// operation, on values where rounding, NaN, signed zeros and the ends of the integer range decide;
// and the rules of Min, Max and round() that both follow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "pixelconv/lanes/float_lanes.h"
#include "runtime/float_environment.h"

namespace {

std::uint32_t Bits(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();
const float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.5f, 2.5f, -0.5f, -2.5f, 1e-45f, -1e-45f, 1.17549435e-38f,
                         0.33333334f, 65535.5f, 16777217.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f,
                         3.4028235e38f, -3.4028235e38f, kInfinity, -kInfinity, kNaN, 0.1f, 255.49998f};
constexpr std::size_t kCount = sizeof kValues / sizeof kValues[0];

// Every operation of the lanes on x and y, as the bits of what each gives; `converted`, `masked` and
// `gathered` are what FromIntegers, MaskedIntegers and Gather gave, whose arguments are no lanes.
template <class Lanes>
std::vector<std::uint32_t> Outcomes(Lanes x, Lanes y, Lanes converted, Lanes masked, Lanes gathered)
{
    std::vector<std::uint32_t> out;
    const auto put = [&](Lanes r) {
        float lanes[4];
        StoreLanes(lanes, r);
        for (float v : lanes) out.push_back(Bits(v));
    };
    put(x + y), put(x - y), put(x * y), put(x / y), put(Min(x, y)), put(Max(x, y)), put(x * y + x);
    put(RoundHalfUp(x)), put(SumOfFirstThree(x));
    put(Select(x < y, x, y)), put(Select(x <= y, x, y)), put(Select(x > y || x >= y, x, y));
    put(Select(!(x < y) && y > x, x, y));
    out.push_back(LaneBits(x < y)), out.push_back(AnyLane(x >= y)), out.push_back(AllLanes(x <= y));
    INT integers[4];
    ToIntegers(RoundHalfUp(x), integers);  // in range: round() answers −2^31 beyond it
    for (INT i : integers) out.push_back(static_cast<std::uint32_t>(i));
    out.push_back(static_cast<std::uint32_t>(FirstLaneInteger(RoundHalfUp(y))));
    put(converted), put(masked), put(gathered);
    Lanes channels[4];
    float colors[16];
    StoreLanes(colors, x), StoreLanes(colors + 4, y), StoreLanes(colors + 8, y * x), StoreLanes(colors + 12, x - y);
    Transpose(colors, channels);
    for (const Lanes& channel : channels) put(channel);
    Lanes rows[4] = {x, y, y * x, x - y};
    TransposeLanes(rows);
    for (const Lanes& row : rows) put(row);
    return out;
}

TEST(FloatLanes, TheSse2LanesGiveTheScalarLanesBitsForEveryOperation)
{
#if defined(__SSE2__)
    const runtime::FloatEnvironmentGuard environment;
    for (std::size_t i = 0; i < kCount; ++i)
        for (std::size_t shift = 1; shift < kCount; ++shift) {
            float a[4], b[4];
            for (std::size_t lane = 0; lane < 4; ++lane) {
                a[lane] = kValues[(i + lane) % kCount];
                b[lane] = kValues[(i + shift + 3 * lane) % kCount];
            }
            const INT integers[4] = {static_cast<INT>(i), -static_cast<INT>(shift), 0xFFFFFF, -0xFFFFFF};
            const INT index[4] = {3, 0, 2, 1};
            const INT masks[4] = {0xF800, 0x07E0, 0x001F, 0x10000};
            const INT word = static_cast<INT>(i * 2654435761u >> 8);
            namespace sse2 = pixelconv::sse2_lanes;
            namespace scalar = pixelconv::scalar_lanes;
            const auto actual = Outcomes(sse2::LoadLanes(a), sse2::LoadLanes(b),
                                         sse2::FromIntegers(integers[0], integers[1], integers[2], integers[3]),
                                         sse2::MaskedIntegers(word, masks), sse2::Gather(b, index));
            const auto expected = Outcomes(scalar::LoadLanes(a), scalar::LoadLanes(b),
                                           scalar::FromIntegers(integers[0], integers[1], integers[2], integers[3]),
                                           scalar::MaskedIntegers(word, masks), scalar::Gather(b, index));
            ASSERT_EQ(actual, expected) << "a from value " << i << ", b shifted by " << shift;
        }
#else
    GTEST_SKIP() << "this build has the scalar lanes alone";
#endif
}

TEST(FloatLanes, MinMaxAndRoundFollowTheVectorInstructions)
{
    using pixelconv::Lanes;
    const runtime::FloatEnvironmentGuard environment;
    const float first[4] = {kNaN, 1.0f, -0.0f, 2.5f};
    const float second[4] = {1.0f, kNaN, 0.0f, -2.5f};
    float lanes[4];
    pixelconv::StoreLanes(lanes, Min(pixelconv::LoadLanes(first), pixelconv::LoadLanes(second)));
    EXPECT_EQ(lanes[0], 1.0f);         // the second operand for a NaN
    EXPECT_TRUE(std::isnan(lanes[1]));
    EXPECT_EQ(Bits(lanes[2]), Bits(0.0f));  // the second for equal values
    EXPECT_EQ(lanes[3], -2.5f);
    pixelconv::StoreLanes(lanes, Max(pixelconv::LoadLanes(second), pixelconv::LoadLanes(first)));
    EXPECT_TRUE(std::isnan(lanes[0]));
    EXPECT_EQ(lanes[1], 1.0f);
    EXPECT_EQ(Bits(lanes[2]), Bits(-0.0f));
    EXPECT_EQ(lanes[3], 2.5f);
    // Through memory the compiler cannot see into: it would fold the conversion of a constant NaN by
    // the language's rules, not the instruction's.
    volatile float out[4] = {2.5f, -2.5f, kNaN, 3e9f};
    const float rounded[4] = {out[0], out[1], out[2], out[3]};
    pixelconv::StoreLanes(lanes, RoundHalfUp(pixelconv::LoadLanes(rounded)));
    EXPECT_EQ(lanes[0], 3.0f);            // 3.0 truncated
    EXPECT_EQ(lanes[1], -2.0f);           // −2.0 truncated toward zero
    EXPECT_EQ(lanes[2], -2147483648.0f);  // beyond the range and NaN: −2^31
    EXPECT_EQ(lanes[3], -2147483648.0f);
    EXPECT_EQ(pixelconv::RoundHalfUp(runtime::Single(kNaN)), pixelconv::kIntegerIndefinite);
    EXPECT_EQ(pixelconv::RoundHalfUp(runtime::Single(-0.75f)), 0);
}

}  // namespace
