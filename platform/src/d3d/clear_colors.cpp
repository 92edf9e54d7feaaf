// How Clear writes an A8R8G8B8 colour into each format it can render to, and which formats a render
// target may have.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "device.h"
#include "platform/testing.h"

namespace platform {
namespace {

struct Channel {
    BYTE shift;
    BYTE bits;  // 0: the format has no such channel
};

// An X channel is written like alpha.
struct ClearLayout {
    D3DFORMAT format;
    BYTE bytes;
    Channel alpha, red, green, blue;
};

constexpr ClearLayout kClearLayouts[] = {
    {D3DFMT_A8R8G8B8, 4, {24, 8}, {16, 8}, {8, 8}, {0, 8}},
    {D3DFMT_X8R8G8B8, 4, {24, 8}, {16, 8}, {8, 8}, {0, 8}},
    {D3DFMT_R8G8B8, 3, {0, 0}, {16, 8}, {8, 8}, {0, 8}},
    {D3DFMT_R5G6B5, 2, {0, 0}, {11, 5}, {5, 6}, {0, 5}},
    {D3DFMT_X1R5G5B5, 2, {15, 1}, {10, 5}, {5, 5}, {0, 5}},
    {D3DFMT_A1R5G5B5, 2, {15, 1}, {10, 5}, {5, 5}, {0, 5}},
    {D3DFMT_A4R4G4B4, 2, {12, 4}, {8, 4}, {4, 4}, {0, 4}},
    {D3DFMT_X4R4G4B4, 2, {12, 4}, {8, 4}, {4, 4}, {0, 4}},
    {D3DFMT_R3G3B2, 1, {0, 0}, {5, 3}, {2, 3}, {0, 2}},
    {D3DFMT_A8R3G3B2, 2, {8, 8}, {5, 3}, {2, 3}, {0, 2}},
    {D3DFMT_A8, 1, {0, 8}, {0, 0}, {0, 0}, {0, 0}},
    {D3DFMT_A2R10G10B10, 4, {30, 2}, {20, 10}, {10, 10}, {0, 10}},
    {D3DFMT_A2B10G10R10, 4, {30, 2}, {0, 10}, {10, 10}, {20, 10}},
    {D3DFMT_A8B8G8R8, 4, {24, 8}, {0, 8}, {8, 8}, {16, 8}},
    {D3DFMT_X8B8G8R8, 4, {24, 8}, {0, 8}, {8, 8}, {16, 8}},
    {D3DFMT_G16R16, 4, {0, 0}, {0, 16}, {16, 16}, {0, 0}},
    {D3DFMT_A16B16G16R16, 8, {48, 16}, {0, 16}, {16, 16}, {32, 16}},
};

std::uint64_t Widen(DWORD eightBits, Channel channel)
{
    const std::uint64_t top = (std::uint64_t{1} << channel.bits) - 1;
    return channel.bits == 0 ? 0 : (eightBits * top + 127) / 255 << channel.shift;
}

}  // namespace

bool PackClearColor(D3DFORMAT format, D3DCOLOR color, BYTE* pixel)
{
    for (const ClearLayout& layout : kClearLayouts) {
        if (layout.format != format) continue;
        const std::uint64_t value = Widen(color >> 24, layout.alpha) | Widen(color >> 16 & 0xFF, layout.red) |
                                    Widen(color >> 8 & 0xFF, layout.green) | Widen(color & 0xFF, layout.blue);
        for (BYTE i = 0; i < layout.bytes; ++i) pixel[i] = static_cast<BYTE>(value >> (8 * i));
        return true;
    }
    return false;
}

// The luminance, palette and floating-point formats are rendered by a host writing its own values;
// Clear refuses them.
bool detail::IsRenderable(D3DFORMAT format)
{
    constexpr D3DFORMAT kHostWritten[] = {D3DFMT_L8,   D3DFMT_A8L8,    D3DFMT_L16,           D3DFMT_P8,
                                          D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F,
                                          D3DFMT_G32R32F, D3DFMT_A32B32G32R32F};
    BYTE scratch[16];
    return PackClearColor(format, 0, scratch) ||
           std::find(std::begin(kHostWritten), std::end(kHostWritten), format) != std::end(kHostWritten);
}

}  // namespace platform
