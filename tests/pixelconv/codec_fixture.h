// What the codec and row-service tests share beyond the images of tests/support/test_image.h: the
// expected value of a field, a hash of many bytes, colours shown and compared bit for bit, and the
// floating-point environments a host may leave behind, each set for a scope and restored after.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pixelconv/catalogue/row_codec.h"
#include "pixelconv/codecs/row_services.h"
#include "runtime/float_environment.h"
#include "support/test_image.h"

namespace codec_test {

using pixelconv::Color;
using pixelconv::RowCodec;

using testsupport::CodecDeleter;
using testsupport::CodecPtr;
using testsupport::Image;
using testsupport::LaidOutImage;
using testsupport::Options;

// code × the single nearest 1/M: what a field decodes to.
inline float Unit(std::int64_t code, std::uint32_t maximum)
{
    return static_cast<float>(static_cast<double>(code) * static_cast<float>(1.0 / maximum));
}

// A 64-bit FNV-1a hash: pins many bytes in one number.
inline std::uint64_t Fnv1a(const std::vector<BYTE>& bytes)
{
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (BYTE b : bytes) hash = (hash ^ b) * 0x100000001B3u;
    return hash;
}

inline bool SameBits(const Color& a, const Color& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline std::string Show(const Color& c)
{
    char text[128];
    std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g, %.9g)", c.channel[0], c.channel[1], c.channel[2], c.channel[3]);
    return text;
}

// ---- Floating-point environments ---------------------------------------------------------------

inline std::uint32_t ReadMxcsr()
{
    std::uint32_t word;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word));
    return word;
}
inline void WriteMxcsr(std::uint32_t word) { __asm__ __volatile__("ldmxcsr %0" : : "m"(word)); }
inline std::uint16_t ReadX87Control()
{
    std::uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
inline void WriteX87Control(std::uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

inline constexpr std::uint32_t kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;

// What a host may leave set when it calls: the codecs must give the same bytes under each.
enum class Environment { Default, DenormalsFlushed, RoundingUpward, RoundingTowardZero, X87Double, X87Single };

inline const char* EnvironmentName(Environment environment)
{
    constexpr const char* kNames[] = {"Default", "DenormalsFlushed", "RoundingUpward", "RoundingTowardZero",
                                      "X87Double", "X87Single"};
    return kNames[static_cast<int>(environment)];
}

// Names the instances of a test suite run under every environment.
inline std::string EnvironmentTestName(const testing::TestParamInfo<Environment>& info) { return EnvironmentName(info.param); }

inline constexpr Environment kEnvironments[] = {Environment::Default, Environment::DenormalsFlushed,
                                                Environment::RoundingUpward, Environment::RoundingTowardZero,
                                                Environment::X87Double, Environment::X87Single};

// Sets one environment for its scope and restores the test's own after.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(Environment environment)
        : mxcsr_(ReadMxcsr()), x87_(ReadX87Control()), rounding_(std::fegetround())
    {
        switch (environment) {
        case Environment::Default: break;
        case Environment::DenormalsFlushed: WriteMxcsr(mxcsr_ | kFlushToZero | kDenormalsAreZero); break;
        case Environment::RoundingUpward: std::fesetround(FE_UPWARD); break;
        case Environment::RoundingTowardZero: std::fesetround(FE_TOWARDZERO); break;
        case Environment::X87Double: WriteX87Control((x87_ & ~0x0300) | 0x0200); break;
        case Environment::X87Single: WriteX87Control(x87_ & ~0x0300); break;
        }
        set_ = {ReadMxcsr(), ReadX87Control(), std::fegetround()};
    }
    ~ScopedEnvironment()
    {
        WriteMxcsr(mxcsr_);
        WriteX87Control(x87_);
        std::fesetround(rounding_);
    }

    // The codecs left the environment as they found it.
    void ExpectUnchanged() const
    {
        EXPECT_EQ(ReadMxcsr() & ~0x3Fu, set_.mxcsr & ~0x3Fu);  // the low six bits are sticky flags
        EXPECT_EQ(ReadX87Control(), set_.x87);
        EXPECT_EQ(std::fegetround(), set_.rounding);
    }

private:
    struct Settings {
        std::uint32_t mxcsr;
        std::uint16_t x87;
        int rounding;
    };
    std::uint32_t mxcsr_;
    std::uint16_t x87_;
    int rounding_;
    Settings set_{};
};

}  // namespace codec_test
