// RGBE from float bits, the run-length coding of scanlines, and the writer.
#include "imagesave/writers/hdr_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagesave/writers/chunked_output.h"
#include "imagesave/writers/header_fields.h"
#include "platform/d3d9.h"
#include "platform/memory.h"

namespace imagesave {
namespace {

constexpr UINT kSourcePixelBytes = 16;  // red, green, blue, alpha floats
constexpr UINT kMinEncodedWidth = 8;
constexpr UINT kMaxEncodedWidth = 0x7FFF;
constexpr UINT kMaxRun = 127;
constexpr UINT kMaxLiteral = 128;
constexpr UINT kMinRun = 3;  // shorter repeats cost no less as literals

constexpr uint32_t kInfinityBits = 0x7F800000u;
constexpr uint32_t kLargestBelow2To127 = 0x7EFFFFFFu;  // (2 − 2^−23) × 2^126
constexpr uint32_t kDarkBits = runtime::BitCast<uint32_t>(1e-32f);

// A component's bits as a value in [0, 2^127): positive floats order as their bits do, and read
// as unsigned numbers negatives (−0 too) and NaNs lie above infinity's bits.
inline uint32_t ComponentBits(const BYTE* at)
{
    const auto bits = runtime::LoadUnaligned<uint32_t>(at);
    if (bits > kInfinityBits) return 0;
    return bits > kLargestBelow2To127 ? kLargestBelow2To127 : bits;
}

// floor(c × 2^(8 − e)) for c < 2^e: the 24-bit significand shifted right, at least 16 places (c's
// own exponent is at most e's); from 24 places on it is 0.
inline BYTE Mantissa(uint32_t bits, int exponent)
{
    const auto biased = static_cast<int>(bits >> 23);
    // Subnormals (0 among them) have no implicit bit and the exponent of the smallest normals.
    const uint32_t significand = biased == 0 ? bits : (bits & 0x7FFFFFu) | 0x800000u;
    const int right = exponent + 127 + 23 - 8 - (biased == 0 ? 1 : biased);
    return static_cast<BYTE>(significand >> (right > 31 ? 31 : right));
}

inline Rgbe PixelToRgbe(const BYTE* colour)
{
    const uint32_t red = ComponentBits(colour), green = ComponentBits(colour + 4), blue = ComponentBits(colour + 8);
    const uint32_t largest = runtime::Max(red, runtime::Max(green, blue));
    if (largest < kDarkBits) return {0, 0, 0, 0};
    // The largest is normal here (1e-32 is far above the subnormals): 1.f × 2^(E − 127), that is
    // m × 2^e with m in [0.5, 1) and e = E − 126, within [−106, 127].
    const int exponent = static_cast<int>(largest >> 23) - 126;
    return {Mantissa(red, exponent), Mantissa(green, exponent), Mantissa(blue, exponent),
            static_cast<BYTE>(exponent + 128)};
}

// The first j from `from` on where kMinRun (three) equal bytes start, j + 2 < count; else count.
UINT NextTriple(const BYTE* bytes, UINT from, UINT count)
{
    UINT j = from;
#if defined(__SSE2__)
    // Sixteen starting places a step, while the loads from j + 2 stay within the bytes.
    for (; j + 18 <= count; j += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j + 1));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j + 2));
        const __m128i triples = _mm_and_si128(_mm_cmpeq_epi8(here, next), _mm_cmpeq_epi8(next, after));
        const auto starts = static_cast<UINT>(_mm_movemask_epi8(triples));
        if (starts != 0) return j + static_cast<UINT>(__builtin_ctz(starts));
    }
#endif
    for (; j + 2 < count; ++j)
        if (bytes[j] == bytes[j + 1] && bytes[j + 1] == bytes[j + 2]) return j;
    return count;
}

// The most one component of `count` bytes takes coded: each byte, a count byte per 128 literal
// bytes and one per stretch of literals, which every run but the last pays for (it takes two
// bytes for three or more).
constexpr UINT CodedBound(UINT count) { return count + count / kMaxLiteral + 2; }

// One component of a scanline into `out`, which holds CodedBound(count) bytes: runs of kMinRun to
// kMaxRun equal bytes as (128 + n, byte), the bytes between them as literals of 1 to kMaxLiteral
// (n, bytes). A run starts at the first place where kMinRun equal bytes do and takes all the equal
// bytes that follow, up to kMaxRun. Returns the bytes written.
UINT EncodeComponent(const BYTE* bytes, UINT count, BYTE* out)
{
    BYTE* const start = out;
    UINT i = 0;
    while (i < count) {
        const UINT j = NextTriple(bytes, i, count);
        while (i < j) {
            const UINT literal = runtime::Min(kMaxLiteral, j - i);
            *out++ = static_cast<BYTE>(literal);
            __builtin_memcpy(out, bytes + i, literal);
            out += literal, i += literal;
        }
        if (j < count) {
            UINT run = kMinRun;
            while (j + run < count && run < kMaxRun && bytes[j + run] == bytes[j]) ++run;
            *out++ = static_cast<BYTE>(128 + run);
            *out++ = bytes[j];
            i = j + run;
        }
    }
    return static_cast<UINT>(out - start);
}

}  // namespace

Rgbe ToRgbe(const BYTE* colour) { return PixelToRgbe(colour); }

HRESULT WriteHdr(const ImageRecord& record, OutputStream& stream)
{
    if (record.format != D3DFMT_A32B32G32R32F) return E_FAIL;

    HeaderFields<11 + 23 + 1 + 4 + 2 * kMaxDecimalDigits + 5> header;
    header.PutText("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ");
    header.PutDecimal(record.height);
    header.PutText(" +X ");
    header.PutDecimal(record.width);
    header.PutText("\n");
    HRESULT result = header.WriteTo(stream);
    if (FAILED(result) || record.width == 0 || record.height == 0) return result;

    const bool encoded = record.width >= kMinEncodedWidth && record.width <= kMaxEncodedWidth;
    // The scanline's four components one after another, then room for the scanline coded where
    // the stream's room is too short for it: about 8 bytes a pixel, at most 263,168 in all.
    const UINT codedBound = 4 + 4 * CodedBound(record.width);
    BYTE* planes = nullptr;
    if (encoded) {
        planes = static_cast<BYTE*>(AllocateMemory(4 * record.width + codedBound));
        if (planes == nullptr) return E_OUTOFMEMORY;
    }
    ChunkedOutput out(stream);
    const BYTE* first = FirstSliceRow(record, kSourcePixelBytes);
    for (UINT row = 0; row < record.height && SUCCEEDED(out.Result()); ++row) {
        const BYTE* pixel = first + static_cast<size_t>(row) * record.rowPitch;
        if (!encoded) {
            for (UINT x = 0; x < record.width; ++x, pixel += kSourcePixelBytes) {
                const Rgbe rgbe = PixelToRgbe(pixel);
                const BYTE bytes[4] = {rgbe.red, rgbe.green, rgbe.blue, rgbe.exponent};
                out.Put(bytes, 4);
            }
            continue;
        }
        for (UINT x = 0; x < record.width; ++x, pixel += kSourcePixelBytes) {
            const Rgbe rgbe = PixelToRgbe(pixel);
            planes[x] = rgbe.red;
            planes[record.width + x] = rgbe.green;
            planes[2 * record.width + x] = rgbe.blue;
            planes[3 * record.width + x] = rgbe.exponent;
        }
        // Coded straight into the stream's room when the whole scanline surely fits there.
        BYTE* const room = out.Reserve(codedBound);
        BYTE* const coded = room != nullptr ? room : planes + 4 * record.width;
        UINT size = 4;
        coded[0] = 2, coded[1] = 2;
        coded[2] = static_cast<BYTE>(record.width >> 8), coded[3] = static_cast<BYTE>(record.width & 0xFF);
        for (UINT component = 0; component < 4; ++component)
            size += EncodeComponent(planes + component * record.width, record.width, coded + size);
        if (room != nullptr)
            out.Used(size);
        else
            out.Put(coded, size);
    }
    FreeMemory(planes);
    return out.Flush();
}

}  // namespace imagesave
