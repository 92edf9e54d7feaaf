// The test pattern, packed into the surface's own format through the device's colour packing.
#include "host/test_pattern.h"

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

HRESULT RenderPattern(IDirect3DSurface9* surface, unsigned frame)
{
    D3DSURFACE_DESC desc{};
    if (surface == nullptr || FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const FormatStorage* layout = FindFormatStorage(desc.Format);
    BYTE probe[16];
    if (layout == nullptr || layout->blockWidth != 1 || !platform::PackClearColor(desc.Format, 0, probe))
        return D3DERR_INVALIDCALL;
    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(surface, &pitch);
    const UINT bytes = layout->bytesPerBlock;

    // Pack each distinct colour once: the bars and the 256 greys.
    std::vector<BYTE> bars(8 * bytes), greys(256 * bytes), white(bytes);
    for (unsigned i = 0; i < 8; ++i) platform::PackClearColor(desc.Format, kBars[i], &bars[i * bytes]);
    for (unsigned i = 0; i < 256; ++i) platform::PackClearColor(desc.Format, Grey(i), &greys[i * bytes]);
    platform::PackClearColor(desc.Format, 0xFFFFFFFF, white.data());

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
