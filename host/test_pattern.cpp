// The test pattern, packed into the surface's own format.
#include "host/test_pattern.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/d3d_formats.h"
#include "platform/testing.h"

namespace host {
namespace {

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr D3DCOLOR kBars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                               0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};

D3DCOLOR Grey(unsigned level) { return 0xFF000000u | level * 0x010101u; }

unsigned Channel(D3DCOLOR color, unsigned shift) { return color >> shift & 0xFF; }

unsigned Luma(D3DCOLOR color)
{
    return (299 * Channel(color, 16) + 587 * Channel(color, 8) + 114 * Channel(color, 0) + 500) / 1000;
}

const std::array<PALETTEENTRY, 256> kPalette = [] {
    std::array<PALETTEENTRY, 256> palette{};
    for (unsigned i = 0; i < 256; ++i) {
        const D3DCOLOR color = i < 8 ? kBars[i] : Grey((i - 8) * 255 / 247);
        palette[i] = {BYTE(Channel(color, 16)), BYTE(Channel(color, 8)), BYTE(Channel(color, 0)), 0xFF};
    }
    return palette;
}();

BYTE NearestPaletteIndex(D3DCOLOR color)
{
    unsigned best = 0, bestDistance = ~0u;
    for (unsigned i = 0; i < 256; ++i) {
        const int dr = int(kPalette[i].peRed) - int(Channel(color, 16));
        const int dg = int(kPalette[i].peGreen) - int(Channel(color, 8));
        const int db = int(kPalette[i].peBlue) - int(Channel(color, 0));
        const auto distance = static_cast<unsigned>(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    return static_cast<BYTE>(best);
}

}  // namespace

D3DCOLOR PatternColor(UINT x, UINT y, UINT width, UINT height, unsigned frame)
{
    if (y < height / 2) return kBars[static_cast<std::uint64_t>(x) * 8 / width];
    // A grey ramp that scrolls by four columns a frame, and a white square that moves across.
    const UINT side = height / 8 > 0 ? height / 8 : 1;
    const UINT squareLeft = static_cast<UINT>((static_cast<std::uint64_t>(frame) * 16) % width);
    if (x >= squareLeft && x - squareLeft < side && y >= height * 3 / 4 && y - height * 3 / 4 < side) return 0xFFFFFFFF;
    const std::uint64_t shifted = (x + static_cast<std::uint64_t>(frame) * 4) % width;
    return Grey(static_cast<unsigned>(shifted * 256 / width));
}

const PALETTEENTRY* PatternPalette() { return kPalette.data(); }

bool PackPatternColor(D3DFORMAT format, D3DCOLOR color, BYTE* pixel)
{
    const unsigned luma = Luma(color);
    switch (format) {
    case D3DFMT_L8:
        pixel[0] = static_cast<BYTE>(luma);
        return true;
    case D3DFMT_A8L8:
        pixel[0] = static_cast<BYTE>(luma), pixel[1] = static_cast<BYTE>(color >> 24);
        return true;
    case D3DFMT_L16:
        pixel[0] = pixel[1] = static_cast<BYTE>(luma);  // luma × 257
        return true;
    case D3DFMT_P8:
        pixel[0] = NearestPaletteIndex(color);
        return true;
    default:
        return platform::PackClearColor(format, color, pixel);
    }
}

HRESULT RenderPattern(IDirect3DSurface9* surface, unsigned frame)
{
    D3DSURFACE_DESC desc{};
    if (surface == nullptr || FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const FormatStorage* layout = FindFormatStorage(desc.Format);
    BYTE probe[16];
    if (layout == nullptr || layout->blockWidth != 1 || !PackPatternColor(desc.Format, 0, probe))
        return D3DERR_INVALIDCALL;
    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(surface, &pitch);
    const UINT bytes = layout->bytesPerBlock;

    // Pack each distinct colour once: the bars and the 256 greys.
    std::vector<BYTE> bars(8 * bytes), greys(256 * bytes), white(bytes);
    for (unsigned i = 0; i < 8; ++i) PackPatternColor(desc.Format, kBars[i], &bars[i * bytes]);
    for (unsigned i = 0; i < 256; ++i) PackPatternColor(desc.Format, Grey(i), &greys[i * bytes]);
    PackPatternColor(desc.Format, 0xFFFFFFFF, white.data());

    for (UINT y = 0; y < desc.Height; ++y) {
        BYTE* row = bits + static_cast<std::size_t>(y) * pitch;
        for (UINT x = 0; x < desc.Width; ++x) {
            const D3DCOLOR color = PatternColor(x, y, desc.Width, desc.Height, frame);
            const BYTE* packed = white.data();
            if (y < desc.Height / 2)
                packed = &bars[static_cast<std::uint64_t>(x) * 8 / desc.Width * bytes];
            else if (color != 0xFFFFFFFF)
                packed = &greys[(color & 0xFF) * bytes];
            std::memcpy(row + static_cast<std::size_t>(x) * bytes, packed, bytes);
        }
    }
    return S_OK;
}

}  // namespace host
