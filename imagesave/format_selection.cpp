// The class compatibility table, the distance and the choice.
#include "imagesave/format_selection.h"

#include "platform/d3d9.h"

namespace imagesave {
namespace {

using pixelconv::FormatClass;
using pixelconv::PixelFormatInfo;

// [source class][candidate class]: 1 when the candidate may receive the source.
constexpr BYTE kClassCompatibility[5][5] = {
    // Rgb Palette Luminance Signed DepthStencil
    {1, 0, 0, 0, 0},  // Rgb
    {1, 1, 0, 0, 0},  // Palette
    {1, 0, 1, 0, 0},  // Luminance
    {0, 0, 0, 1, 0},  // Signed
    {0, 0, 0, 0, 1},  // DepthStencil
};

constexpr UINT kChannelLost = 0x1000000;
constexpr UINT kBitLost = 0x10000;
constexpr UINT kChannelAdded = 0x100;

}  // namespace

UINT FormatDistance(const PixelFormatInfo& source, const PixelFormatInfo& candidate)
{
    const auto sourceClass = static_cast<size_t>(source.formatClass);
    const auto candidateClass = static_cast<size_t>(candidate.formatClass);
    if (sourceClass >= 5 || candidateClass >= 5 || kClassCompatibility[sourceClass][candidateClass] == 0)
        return NoMatch;
    UINT cost = 0;
    UINT sourceChannels = 0;
    const auto have = source.Widths();
    const auto take = candidate.Widths();
    for (size_t i = 0; i < 5; ++i) {
        const UINT a = have[i], b = take[i];
        if (a > 0) ++sourceChannels;
        if (a < b) cost += a == 0 ? kChannelAdded : b - a;
        if (a > b) cost += b == 0 ? kChannelLost : (a - b) * kBitLost;
    }
    // A candidate that keeps none of the source's channels is no candidate.
    if (cost >> 24 == sourceChannels) return NoMatch;
    return cost;
}

DWORD ChooseOutputFormat(const DWORD* candidates, bool hasPalette, const PixelFormatInfo& source)
{
    UINT bestCost = NoMatch;
    const PixelFormatInfo* best = &pixelconv::LookupPixelFormat(0);
    for (const DWORD* code = candidates; code != nullptr && *code != 0; ++code) {
        const PixelFormatInfo& row = pixelconv::LookupPixelFormat(*code);
        if (row.format == 0) continue;
        // The palette test comes first: a P8 image without a palette is never written as P8.
        if (row.formatClass == FormatClass::Palette && !hasPalette) continue;
        if (row.format == source.format) return row.format;
        const UINT cost = FormatDistance(source, row);
        if (cost == NoMatch) continue;
        if (cost < bestCost || (cost == bestCost && row.bitsPerPixel < best->bitsPerPixel)) {
            bestCost = cost;
            best = &row;
        }
    }
    return best->format;
}

}  // namespace imagesave
