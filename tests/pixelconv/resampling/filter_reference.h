// What the linear and triangle filter tests share: images decoded whole, the filters' results worked out the way
// the text of each filter reads (literally, one single-precision rounding per operation, so that
// they agree bit for bit on every build), conversions through the driver, and a codec that logs the
// rows a strategy decodes and encodes.
#pragma once

#include <string>
#include <vector>

#include "pixelconv/codec_fixture.h"
#include "pixelconv/resampling/resampling_fixture.h"
#include "pixelconv/driver/conversion_strategies.h"
#include "pixelconv/resampling/linear_filter.h"
#include "pixelconv/resampling/triangle_filter.h"
#include "platform/memory.h"
#include "runtime/destroy_slot.h"
#include "runtime/single.h"

namespace codec_test {

using pixelconv::ConversionFlags::FilterBox;
using pixelconv::ConversionFlags::FilterLinear;
using pixelconv::ConversionFlags::FilterTriangle;
using pixelconv::ConversionFlags::MirrorU;
using pixelconv::ConversionFlags::MirrorV;
using pixelconv::ConversionFlags::MirrorW;
constexpr DWORD kAllMirrors = MirrorU | MirrorV | MirrorW;

// Colours of a whole image, slice by slice and row by row.
struct Colors {
    Size3 size;
    std::vector<Color> at;

    Color& operator()(UINT x, UINT y, UINT z) { return at[(std::size_t{z} * size.height + y) * size.width + x]; }
    const Color& operator()(UINT x, UINT y, UINT z) const { return at[(std::size_t{z} * size.height + y) * size.width + x]; }
};

inline Colors DecodeAll(Image& image)
{
    Colors colors{{image.width, image.height, image.depth}, std::vector<Color>(image.bytes.size() / image.bytesPerPixel)};
    CodecPtr codec = image.Codec();
    for (UINT z = 0; z < image.depth; ++z)
        for (UINT y = 0; y < image.height; ++y) codec->DecodeRow(y, z, &colors(0, y, z));
    return colors;
}

// Every pixel from a pattern of its position, with bytes that differ across the image.
inline void FillPattern(Image& image, std::uint32_t seed = 0x9E3779B9u)
{
    std::uint32_t state = seed;
    for (BYTE& b : image.bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<BYTE>(state >> 7);
    }
}

inline HRESULT Convert(Image& to, Image& from, DWORD flags)
{
    pixelconv::ConversionRegion source = from.Region(), dest = to.Region();
    pixelconv::PixelConverter converter;
    return pixelconv::ConvertRegion(converter, dest, source, flags);
}

inline bool SameColors(const Colors& a, const Colors& b)
{
    return a.at.size() == b.at.size() && std::memcmp(a.at.data(), b.at.data(), a.at.size() * sizeof(Color)) == 0;
}

// ---- The filters as their text reads ---------------------------------------------------------

using runtime::Single;

inline std::vector<pixelconv::LinearTap> LinearTapsOf(UINT s, UINT d, bool wrap)
{
    std::vector<pixelconv::LinearTap> taps(d);
    pixelconv::BuildLinearTaps(s, d, wrap, taps.data());
    return taps;
}

// The linear filter: D = wT × (wL × T[l] + wR × T[r]) + wB × (…), and across two slices for volumes.
inline Colors LinearReference(const Colors& source, Size3 size, DWORD flags)
{
    const bool volume = source.size.depth != 1 || size.depth != 1;
    const auto across = LinearTapsOf(source.size.width, size.width, !(flags & MirrorU));
    const auto down = LinearTapsOf(source.size.height, size.height, !(flags & MirrorV));
    const auto deep = LinearTapsOf(source.size.depth, size.depth, !(flags & MirrorW));
    Colors out{size, std::vector<Color>(std::size_t{size.width} * size.height * size.depth)};
    const auto blend = [&](UINT slice, const pixelconv::LinearTap& v, const pixelconv::LinearTap& h, UINT c) {
        const auto at = [&](INT y, INT x) { return Single(source(x, y, slice).channel[c]); };
        const Single wL = h.lowerWeight, wR = h.upperWeight;
        return Single(v.lowerWeight) * (wL * at(v.lower, h.lower) + wR * at(v.lower, h.upper)) +
               Single(v.upperWeight) * (wL * at(v.upper, h.lower) + wR * at(v.upper, h.upper));
    };
    for (UINT z = 0; z < size.depth; ++z)
        for (UINT y = 0; y < size.height; ++y)
            for (UINT x = 0; x < size.width; ++x)
                for (UINT c = 0; c < 4; ++c) {
                    Single value = volume ? Single(deep[z].lowerWeight) * blend(deep[z].lower, down[y], across[x], c) +
                                                Single(deep[z].upperWeight) * blend(deep[z].upper, down[y], across[x], c)
                                          : blend(0, down[y], across[x], c);
                    out(x, y, z).channel[c] = value.value;
                }
    return out;
}

// A built triangle table as lists per source sample.
using TentLists = std::vector<std::vector<pixelconv::TriangleTap>>;

inline TentLists TriangleTapsOf(UINT s, UINT d, bool wrap)
{
    pixelconv::TriangleTaps taps;
    TentLists lists;
    if (!pixelconv::PlanTriangleTaps(s, d, wrap, taps) || FAILED(pixelconv::BuildTriangleTaps(taps))) return lists;
    for (UINT j = 0; j < s; ++j) lists.emplace_back(taps.begin(j), taps.end(j));
    pixelconv::FreeTriangleTaps(taps);
    return lists;
}

// The clamp of a kind's range: low ≤ v < high stays, low below, high otherwise (NaN too).
inline float ClampToKind(float v, pixelconv::NumericKind kind, UINT channel)
{
    float low;
    switch (kind) {
    case pixelconv::KindUnsigned: low = 0; break;
    case pixelconv::KindSigned: low = channel == 3 ? 0.0f : -1.0f; break;
    case pixelconv::KindFullySigned: low = -1; break;
    default: return v;
    }
    return low <= v && v < 1.0f ? v : (v < low ? low : 1.0f);
}

// The triangle filter scattered from the source side in the text's order: for each source slice
// and row, each source column, each depth share, each height share, each width share; the weight
// wx × wy, or (wx × wz) × wy for volumes; then clamped by the source's kind unless `clamp` is off.
inline Colors TriangleReference(const Colors& source, Size3 size, DWORD flags, pixelconv::NumericKind kind, bool clamp = true)
{
    const bool volume = source.size.depth != 1 || size.depth != 1;
    const TentLists across = TriangleTapsOf(source.size.width, size.width, !(flags & MirrorU));
    const TentLists down = TriangleTapsOf(source.size.height, size.height, !(flags & MirrorV));
    const TentLists deep = volume ? TriangleTapsOf(source.size.depth, size.depth, !(flags & MirrorW))
                                  : TentLists{{pixelconv::TriangleTap{0, 1.0f}}};
    Colors out{size, std::vector<Color>(std::size_t{size.width} * size.height * size.depth)};
    for (UINT i = 0; i < source.size.depth; ++i)
        for (UINT j = 0; j < source.size.height; ++j)
            for (UINT x = 0; x < source.size.width; ++x)
                for (const auto& z : deep[i])
                    for (const auto& y : down[j])
                        for (const auto& h : across[x]) {
                            const Single w = volume ? Single(h.weight) * Single(z.weight) * Single(y.weight)
                                                    : Single(h.weight) * Single(y.weight);
                            Color& cell = out(h.dest, y.dest, z.dest);
                            for (UINT c = 0; c < 4; ++c)
                                cell.channel[c] = (Single(cell.channel[c]) + Single(source(x, j, i).channel[c]) * w).value;
                        }
    if (clamp)
        for (Color& color : out.at)
            for (UINT c = 0; c < 4; ++c) color.channel[c] = ClampToKind(color.channel[c], kind, c);
    return out;
}

// ---- A codec that logs the rows ----------------------------------------------------------------

// Wraps a real codec: every row goes through it, and the log says which, in order ("d 0:3" for a
// decode of row 3 of slice 0, "e 1:2" for an encode, "failed" after the row that set rowFailure).
class LoggingCodec final : public RowCodec {
public:
    // The wrapper's own memory comes from the test's allocator: failures injected into the
    // product's allocations never reach it, nor do its counts.
    static RowCodec* Wrap(RowCodec* inner, const pixelconv::ConversionRegion& region, std::vector<std::string>* log)
    {
        return new LoggingCodec(inner, region, log);
    }

    void Destroy(UINT flags) override
    {
        inner_->Destroy(runtime::kDestroyFreesMemory);
        this->~LoggingCodec();
        if (flags & runtime::kDestroyFreesMemory) ::operator delete(this);
    }
    void DecodeRow(UINT row, UINT slice, Color* out) override
    {
        log_->push_back("d " + std::to_string(slice) + ":" + std::to_string(row));
        inner_->DecodeRow(row, slice, out);
        if (FAILED(inner_->rowFailure) && SUCCEEDED(rowFailure)) log_->push_back("failed");
        rowFailure = inner_->rowFailure;
    }
    void EncodeRow(UINT row, UINT slice, Color* in) override
    {
        log_->push_back("e " + std::to_string(slice) + ":" + std::to_string(row));
        inner_->EncodeRow(row, slice, in);
        rowFailure = inner_->rowFailure;
    }

private:
    LoggingCodec(RowCodec* inner, const pixelconv::ConversionRegion& region, std::vector<std::string>* log)
        : RowCodec(region, 0, inner->numericKind), inner_(inner), log_(log)
    {
    }

    RowCodec* inner_;
    std::vector<std::string>* log_;
};

// Runs one strategy over logging codecs of two images of the same kind and returns its answer.
inline HRESULT RunLogged(pixelconv::ConversionStrategy strategy, Image& to, Image& from, DWORD flags,
                         std::vector<std::string>* log)
{
    const pixelconv::ConversionRegion source = from.Region(), dest = to.Region();
    pixelconv::PixelConverter converter;
    converter.flags = flags;
    converter.destCodec = LoggingCodec::Wrap(pixelconv::CreateRowCodec(dest), dest, log);
    converter.sourceCodec = LoggingCodec::Wrap(pixelconv::CreateRowCodec(source), source, log);
    return strategy(converter);
}

// The decodes of a log, in order.
inline std::vector<std::string> Decodes(const std::vector<std::string>& log)
{
    std::vector<std::string> decodes;
    for (const std::string& entry : log)
        if (entry[0] == 'd') decodes.push_back(entry.substr(2));
    return decodes;
}

inline std::vector<std::string> Encodes(const std::vector<std::string>& log)
{
    std::vector<std::string> encodes;
    for (const std::string& entry : log)
        if (entry[0] == 'e') encodes.push_back(entry.substr(2));
    return encodes;
}

}  // namespace codec_test
