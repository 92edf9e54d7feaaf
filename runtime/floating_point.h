// The floating-point state the library computes its numbers in, whatever state its caller left, so
// that every build and every caller get the same bits: rounding to nearest, no denormal flushed, and
// x87 results rounded to a double's 53 bits. That last is the Windows thread default, so the
// extended precision of the x87 routines carries 53 bits on every build.
#pragma once

#include <stdint.h>

namespace runtime {

// While alive: x87 control word 0x027F (all exceptions masked, 53-bit precision, round to nearest)
// on the 32-bit builds, whose float and double arithmetic runs on the x87 unit; MXCSR 0x1F80 (no
// DAZ or FTZ, round to nearest) where the build's own arithmetic is SSE. The caller's words come
// back at the end. Table routines run inside one; so do the numeric entries called directly.
class FloatingPointScope {
public:
    FloatingPointScope()
    {
#if defined(__i386__) && !defined(__SSE_MATH__)
        __asm__ volatile("fnstcw %0" : "=m"(savedX87_)::"memory");
        __asm__ volatile("fldcw %0" ::"m"(kX87Control) : "memory");
#endif
#if defined(__SSE_MATH__)
        __asm__ volatile("stmxcsr %0" : "=m"(savedSse_)::"memory");
        __asm__ volatile("ldmxcsr %0" ::"m"(kSseControl) : "memory");
#endif
    }
    ~FloatingPointScope()
    {
#if defined(__i386__) && !defined(__SSE_MATH__)
        __asm__ volatile("fldcw %0" ::"m"(savedX87_) : "memory");
#endif
#if defined(__SSE_MATH__)
        __asm__ volatile("ldmxcsr %0" ::"m"(savedSse_) : "memory");
#endif
    }
    FloatingPointScope(const FloatingPointScope&) = delete;
    FloatingPointScope& operator=(const FloatingPointScope&) = delete;

    static constexpr uint16_t kX87Control = 0x027F;
    static constexpr uint32_t kSseControl = 0x1F80;

private:
    [[maybe_unused]] uint16_t savedX87_ = 0;
    [[maybe_unused]] uint32_t savedSse_ = 0;
};

// MXCSR at 0x1F80 for routines written with SSE instructions on the 32-bit builds, where the
// scope above leaves it alone; construct one only where the processor has SSE.
class SseControlScope {
public:
    SseControlScope()
    {
        __asm__ volatile("stmxcsr %0" : "=m"(saved_)::"memory");
        __asm__ volatile("ldmxcsr %0" ::"m"(FloatingPointScope::kSseControl) : "memory");
    }
    ~SseControlScope() { __asm__ volatile("ldmxcsr %0" ::"m"(saved_) : "memory"); }
    SseControlScope(const SseControlScope&) = delete;
    SseControlScope& operator=(const SseControlScope&) = delete;

private:
    uint32_t saved_ = 0;
};

// A single-precision result, rounded: an x87 register keeps the unit's precision until the value is
// stored, so each step of a single-precision computation goes through memory there.
inline float RoundedToFloat(float value)
{
#if __FLT_EVAL_METHOD__ != 0
    __asm__ volatile("" : "+m"(value));
#endif
    return value;
}

}  // namespace runtime
