// RGBE from float bits, the run-length coding of scanlines, and the writer.
#include "imagesave/writers/hdr_writer.h"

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

constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kInfinityBits = 0x7F800000u;
constexpr uint32_t kLargestBelow2To127 = 0x7EFFFFFFu;  // (2 − 2^−23) × 2^126
constexpr uint32_t kDarkBits = runtime::BitCast<uint32_t>(1e-32f);

// A component's bits as a value in [0, 2^127): positive floats order as their bits do.
uint32_t ComponentBits(const BYTE* at)
{
    const auto bits = runtime::LoadUnaligned<uint32_t>(at);
    if ((bits & kSignBit) != 0 || bits > kInfinityBits) return 0;  // negatives, −0 and NaNs
    return bits > kLargestBelow2To127 ? kLargestBelow2To127 : bits;
}

// floor(c × 2^(8 − e)) for c < 2^e: the 24-bit significand shifted right; below 1 it is 0.
BYTE Mantissa(uint32_t bits, int exponent)
{
    if (bits == 0) return 0;
    const auto biased = static_cast<int>(bits >> 23);
    // Subnormals have no implicit bit and the exponent of the smallest normals.
    const uint32_t significand = biased == 0 ? bits : (bits & 0x7FFFFFu) | 0x800000u;
    const int shift = (biased == 0 ? 1 : biased) - 127 - 23 + 8 - exponent;  // always negative
    const int right = -shift;
    return static_cast<BYTE>(right >= 32 ? 0 : significand >> right);
}

// One component of a scanline: runs of kMinRun to kMaxRun equal bytes as (128 + n, byte), the
// bytes between them as literals of 1 to kMaxLiteral (n, bytes).
void EncodeComponent(const BYTE* bytes, UINT count, ChunkedOutput& out)
{
    UINT i = 0;
    while (i < count) {
        // The next run long enough to code as one, from j; runs found here are maximal, so none
        // starts inside a shorter one that was skipped.
        UINT j = i, run = 0;
        while (j < count) {
            run = 1;
            while (j + run < count && run < kMaxRun && bytes[j + run] == bytes[j]) ++run;
            if (run >= kMinRun) break;
            j += run;
        }
        while (i < j) {
            const UINT literal = runtime::Min(kMaxLiteral, j - i);
            out.Put(static_cast<BYTE>(literal));
            out.Put(bytes + i, literal);
            i += literal;
        }
        if (j < count) {
            out.Put(static_cast<BYTE>(128 + run));
            out.Put(bytes[j]);
            i = j + run;
        }
    }
}

}  // namespace

Rgbe ToRgbe(const BYTE* colour)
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
    // The scanline's four components one after another, for the encoder; at most 131,068 bytes.
    BYTE* planes = nullptr;
    if (encoded) {
        planes = static_cast<BYTE*>(AllocateMemory(4 * record.width));
        if (planes == nullptr) return E_OUTOFMEMORY;
    }
    ChunkedOutput out(stream);
    const BYTE* first = FirstSliceRow(record, kSourcePixelBytes);
    for (UINT row = 0; row < record.height && SUCCEEDED(out.Result()); ++row) {
        const BYTE* pixel = first + static_cast<size_t>(row) * record.rowPitch;
        if (!encoded) {
            for (UINT x = 0; x < record.width; ++x, pixel += kSourcePixelBytes) {
                const Rgbe rgbe = ToRgbe(pixel);
                out.Put(rgbe.red), out.Put(rgbe.green), out.Put(rgbe.blue), out.Put(rgbe.exponent);
            }
            continue;
        }
        for (UINT x = 0; x < record.width; ++x, pixel += kSourcePixelBytes) {
            const Rgbe rgbe = ToRgbe(pixel);
            planes[x] = rgbe.red;
            planes[record.width + x] = rgbe.green;
            planes[2 * record.width + x] = rgbe.blue;
            planes[3 * record.width + x] = rgbe.exponent;
        }
        out.Put(2), out.Put(2);
        out.Put(static_cast<BYTE>(record.width >> 8)), out.Put(static_cast<BYTE>(record.width & 0xFF));
        for (UINT component = 0; component < 4; ++component)
            EncodeComponent(planes + component * record.width, record.width, out);
    }
    FreeMemory(planes);
    return out.Flush();
}

}  // namespace imagesave
