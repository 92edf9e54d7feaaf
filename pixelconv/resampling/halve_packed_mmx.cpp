// The MMX 2:1 reduction of the 32-bit formats: all four bytes of each pixel averaged in 16-bit lanes.
// It runs only once IsMmxEnabled found MMX, so this object alone may hold MMX instructions.
#include "pixelconv/resampling/halve_packed.h"

#if defined(__i386__) || defined(__x86_64__)
#include <mmintrin.h>
#define PIXELCONV_HALVE_WITH_MMX 1
#else
#define PIXELCONV_HALVE_WITH_MMX 0
#endif

namespace pixelconv {

#if PIXELCONV_HALVE_WITH_MMX

namespace {

// Two adjacent 32-bit pixels at any byte address.
__attribute__((target("mmx"))) inline __m64 LoadPair(const BYTE* from)
{
    __m64 value;
    __builtin_memcpy(&value, from, sizeof value);
    return value;
}

// One output pixel's four channels from two pixels of each row, as 16-bit lanes: the sum plus 2,
// shifted down by 2. The sum stays below 1024.
__attribute__((target("mmx"))) inline __m64 AverageQuad(__m64 top, __m64 bottom, __m64 zero, __m64 two)
{
    const __m64 left = _mm_add_pi16(_mm_unpacklo_pi8(top, zero), _mm_unpacklo_pi8(bottom, zero));
    const __m64 right = _mm_add_pi16(_mm_unpackhi_pi8(top, zero), _mm_unpackhi_pi8(bottom, zero));
    return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(left, right), two), 2);
}

}  // namespace

// Four source pixels of each row, two output pixels, a step; unsigned saturation never clips, as
// every average fits a byte.
__attribute__((target("mmx"))) HRESULT HalvePackedMmx(BYTE* dest, const BYTE* source, UINT sourceWidth,
                                                      UINT sourceHeight, UINT sourcePitch, UINT destPitch)
{
    if (sourceWidth % 4 != 0)
        return HalvePackedFourChannels(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
    const __m64 zero = _mm_setzero_si64();
    const __m64 two = _mm_set1_pi16(2);
    for (UINT y = 0; y < sourceHeight / 2; ++y) {
        const BYTE* top = source + size_t{2 * y} * sourcePitch;
        const BYTE* bottom = top + sourcePitch;
        BYTE* out = dest + size_t{y} * destPitch;
        for (UINT x = 0; x < sourceWidth / 4; ++x, top += 16, bottom += 16, out += 8) {
            const __m64 first = AverageQuad(LoadPair(top), LoadPair(bottom), zero, two);
            const __m64 second = AverageQuad(LoadPair(top + 8), LoadPair(bottom + 8), zero, two);
            const __m64 packed = _mm_packs_pu16(first, second);
            __builtin_memcpy(out, &packed, sizeof packed);
        }
    }
    // The MMX registers are the x87 ones: leave them free for floating point.
    _mm_empty();
    return S_OK;
}

#else

// Where the compiler has no MMX: the same bytes from the integer routine.
HRESULT HalvePackedMmx(BYTE* dest, const BYTE* source, UINT sourceWidth, UINT sourceHeight, UINT sourcePitch,
                       UINT destPitch)
{
    return HalvePackedFourChannels(dest, source, sourceWidth, sourceHeight, sourcePitch, destPitch);
}

#endif

}  // namespace pixelconv
