// The candidate lists, the class compatibility table, the distance and the choice.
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

const DWORD kBmpCandidates[20] = {
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_R3G3B2,   D3DFMT_R8G8B8,      D3DFMT_X1R5G5B5,
    D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X4R4G4B4,    D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_L16,      D3DFMT_A8L8,     D3DFMT_A8R3G3B2,    D3DFMT_X8B8G8R8,
    D3DFMT_A8B8G8R8, D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10, D3DFMT_G16R16, 0,
};
const DWORD kJpgCandidates[2] = {D3DFMT_X8R8G8B8, 0};
const DWORD kTgaCandidates[3] = {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, 0};
const DWORD kPngCandidates[4] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16, 0};
const DWORD kDdsCandidates[49] = {
    D3DFMT_R8G8B8,       D3DFMT_A8R8G8B8,      D3DFMT_X8R8G8B8,     D3DFMT_R5G6B5,        D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4,      D3DFMT_R3G3B2,       D3DFMT_A8,            D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4,     D3DFMT_A2B10G10R10,   D3DFMT_A8B8G8R8,     D3DFMT_X8B8G8R8,      D3DFMT_G16R16,
    D3DFMT_A2R10G10B10,  D3DFMT_A8P8,          D3DFMT_P8,           D3DFMT_L8,            D3DFMT_A8L8,
    D3DFMT_A4L4,         D3DFMT_L16,           D3DFMT_V8U8,         D3DFMT_L6V5U5,        D3DFMT_X8L8V8U8,
    D3DFMT_Q8W8V8U8,     D3DFMT_V16U16,        D3DFMT_A2W10V10U10,  D3DFMT_UYVY,          D3DFMT_R8G8_B8G8,
    D3DFMT_YUY2,         D3DFMT_G8R8_G8B8,     D3DFMT_DXT1,         D3DFMT_DXT2,          D3DFMT_DXT3,
    D3DFMT_DXT4,         D3DFMT_DXT5,          D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE, D3DFMT_A16B16G16R16,
    D3DFMT_Q16W16V16U16, D3DFMT_R16F,          D3DFMT_G16R16F,      D3DFMT_A16B16G16R16F, D3DFMT_R32F,
    D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F, D3DFMT_CxV8U8,       0,
};
const DWORD kFloatCandidates[2] = {D3DFMT_A32B32G32R32F, 0};

const DWORD* CandidateList(DWORD fileFormat)
{
    switch (static_cast<ImageFileFormat>(fileFormat)) {
    case ImageFileFormat::Bmp:
    case ImageFileFormat::Dib:
        return kBmpCandidates;
    case ImageFileFormat::Jpg:
        return kJpgCandidates;
    case ImageFileFormat::Tga:
        return kTgaCandidates;
    case ImageFileFormat::Png:
        return kPngCandidates;
    case ImageFileFormat::Dds:
        return kDdsCandidates;
    case ImageFileFormat::Hdr:
    case ImageFileFormat::Pfm:
        return kFloatCandidates;
    }
    return nullptr;
}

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
