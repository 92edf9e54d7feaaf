// The test pattern: in a format stored pixel by pixel, each colour it uses drawn once as four
// floats and converted into the frame's format, then the frame filled from those packed pixels; in a
// format stored in pairs or blocks, whose elements depend on their neighbours, the whole frame drawn
// and encoded by the conversion driver.
#include "host/test_pattern.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pixelconv/driver/pixel_converter.h"
#include "platform/d3d_formats.h"
#include "platform/element_grid.h"
#include "platform/testing.h"

namespace host {
namespace {

using pixelconv::Color;

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr D3DCOLOR kBars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                               0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
constexpr UINT kGreys = 256;
constexpr UINT kWhite = 8 + 255;  // the last grey

D3DCOLOR Grey(unsigned level) { return 0xFF000000u | level * 0x010101u; }

unsigned Channel(D3DCOLOR color, unsigned shift) { return color >> shift & 0xFF; }

// Every colour of the pattern: the bars, then the greys.
const std::array<D3DCOLOR, 8 + kGreys> kColors = [] {
    std::array<D3DCOLOR, 8 + kGreys> colors{};
    for (unsigned i = 0; i < colors.size(); ++i) colors[i] = i < 8 ? kBars[i] : Grey(i - 8);
    return colors;
}();

// The palette formats' palette: the eight bars, then 248 greys from black to white.
const std::array<pixelconv::PaletteEntry, 256> kPalette = [] {
    std::array<pixelconv::PaletteEntry, 256> palette{};
    for (unsigned i = 0; i < 256; ++i) {
        const D3DCOLOR color = i < 8 ? kBars[i] : Grey((i - 8) * 255 / 247);
        palette[i] = {BYTE(Channel(color, 16)), BYTE(Channel(color, 8)), BYTE(Channel(color, 0)), 0xFF};
    }
    return palette;
}();

// The index in kColors of pixel (x, y).
UINT PatternIndex(UINT x, UINT y, UINT width, UINT height, unsigned frame)
{
    if (y < height / 2) return static_cast<UINT>(static_cast<std::uint64_t>(x) * 8 / width);
    // A grey ramp that scrolls by four columns a frame, and a white square that moves across.
    const UINT side = height / 8 > 0 ? height / 8 : 1;
    const UINT squareLeft = static_cast<UINT>((static_cast<std::uint64_t>(frame) * 16) % width);
    if (x >= squareLeft && x - squareLeft < side && y >= height * 3 / 4 && y - height * 3 / 4 < side) return kWhite;
    const std::uint64_t shifted = (x + static_cast<std::uint64_t>(frame) * 4) % width;
    return 8 + static_cast<UINT>(shifted * kGreys / width);
}

// Every colour of kColors converted into `format`, `bytes` bytes each. Without dithering or error
// diffusion a pixel's code depends on its colour alone, so packing each colour once gives the bytes
// a conversion of the whole frame would.
HRESULT PackColors(D3DFORMAT format, UINT bytes, BYTE* packed)
{
    const UINT count = static_cast<UINT>(kColors.size());
    std::vector<Color> drawn(count);
    for (UINT i = 0; i < count; ++i) {
        const D3DCOLOR c = kColors[i];
        drawn[i] = {{Channel(c, 16) / 255.0f, Channel(c, 8) / 255.0f, Channel(c, 0) / 255.0f, Channel(c, 24) / 255.0f}};
    }
    const pixelconv::PixelBox box{0, 0, count, 1, 0, 1};
    pixelconv::ConversionRegion source{drawn.data(), D3DFMT_A32B32G32R32F, count * UINT{sizeof(Color)},
                                       count * UINT{sizeof(Color)}, box, box, 0, 0, 0, 0, nullptr};
    pixelconv::ConversionRegion dest{packed, format, count * bytes, count * bytes, box, box, 0, 0, 0, 0, kPalette.data()};
    pixelconv::PixelConverter converter;
    return pixelconv::ConvertRegion(converter, dest, source, pixelconv::ConversionFlags::FilterNone);
}

bool StoredInElements(const FormatStorage& layout) { return layout.blockWidth > 1 || layout.blockHeight > 1; }

// The frame format's packed colours, or D3DERR_INVALIDCALL for a format stored in pairs or blocks
// and the conversion driver's failure for one without a codec.
HRESULT PackPattern(D3DFORMAT format, std::vector<BYTE>* packed, UINT* bytes)
{
    const FormatStorage* layout = FindFormatStorage(format);
    if (layout == nullptr || StoredInElements(*layout)) return D3DERR_INVALIDCALL;
    *bytes = layout->bytesPerBlock;
    packed->resize(kColors.size() * *bytes);
    return PackColors(format, *bytes, packed->data());
}

// Frame `frame` drawn in A8R8G8B8 at renderWidth × renderHeight and converted into `format` at
// `bits`, width × height pixels in rows of elements `pitch` apart, as `flags` says.
HRESULT ConvertPattern(unsigned frame, UINT renderWidth, UINT renderHeight, D3DFORMAT format, UINT width, UINT height,
                       BYTE* bits, UINT pitch, DWORD flags)
{
    std::vector<D3DCOLOR> drawn(std::size_t{renderWidth} * renderHeight);
    for (UINT y = 0; y < renderHeight; ++y)
        for (UINT x = 0; x < renderWidth; ++x)
            drawn[std::size_t{y} * renderWidth + x] = PatternColor(x, y, renderWidth, renderHeight, frame);
    const pixelconv::PixelBox from{0, 0, renderWidth, renderHeight, 0, 1};
    pixelconv::ConversionRegion source{drawn.data(), D3DFMT_A8R8G8B8, renderWidth * 4, renderWidth * renderHeight * 4,
                                       from,         from,             0,               0,
                                       0,            0,                nullptr};
    const pixelconv::PixelBox to{0, 0, width, height, 0, 1};
    pixelconv::ConversionRegion dest{bits, format, pitch, pitch * ElementRows(*FindFormatStorage(format), height),
                                     to,   to,     0,     0,
                                     0,    0,      kPalette.data()};
    pixelconv::PixelConverter converter;
    return pixelconv::ConvertRegion(converter, dest, source, flags);
}

// Frame `frame` encoded whole into a format stored in pairs or blocks, without dithering as the
// packed colours are.
HRESULT EncodePattern(D3DFORMAT format, UINT width, UINT height, unsigned frame, BYTE* bits, UINT pitch)
{
    return ConvertPattern(frame, width, height, format, width, height, bits, pitch,
                          pixelconv::ConversionFlags::FilterNone);
}

}  // namespace

D3DCOLOR PatternColor(UINT x, UINT y, UINT width, UINT height, unsigned frame)
{
    return kColors[PatternIndex(x, y, width, height, frame)];
}

bool DrawsFormat(D3DFORMAT format)
{
    const FormatStorage* layout = FindFormatStorage(format);
    if (layout != nullptr && StoredInElements(*layout)) {
        // One element of each side's largest: whether the library has the format's codec.
        BYTE element[64] = {};
        return SUCCEEDED(EncodePattern(format, 4, 4, 0, element, 16));
    }
    std::vector<BYTE> packed;
    UINT bytes = 0;
    return SUCCEEDED(PackPattern(format, &packed, &bytes));
}

HRESULT RenderResizedPattern(IDirect3DSurface9* surface, unsigned frame, UINT renderWidth, UINT renderHeight,
                             DWORD filterFlags)
{
    D3DSURFACE_DESC desc{};
    if (surface == nullptr || FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    if (renderWidth == desc.Width && renderHeight == desc.Height) return RenderPattern(surface, frame);
    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(surface, &pitch);
    return ConvertPattern(frame, renderWidth, renderHeight, desc.Format, desc.Width, desc.Height, bits,
                          static_cast<UINT>(pitch), filterFlags);
}

HRESULT RenderPattern(IDirect3DSurface9* surface, unsigned frame)
{
    D3DSURFACE_DESC desc{};
    if (surface == nullptr || FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const FormatStorage* layout = FindFormatStorage(desc.Format);
    if (layout != nullptr && StoredInElements(*layout)) {
        INT pitch = 0;
        BYTE* bits = platform::SurfaceStorage(surface, &pitch);
        return EncodePattern(desc.Format, desc.Width, desc.Height, frame, bits, static_cast<UINT>(pitch));
    }
    std::vector<BYTE> packed;
    UINT bytes = 0;
    const HRESULT result = PackPattern(desc.Format, &packed, &bytes);
    if (FAILED(result)) return result;

    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(surface, &pitch);
    for (UINT y = 0; y < desc.Height; ++y) {
        BYTE* row = bits + static_cast<std::size_t>(y) * pitch;
        for (UINT x = 0; x < desc.Width; ++x)
            std::memcpy(row + static_cast<std::size_t>(x) * bytes,
                        &packed[PatternIndex(x, y, desc.Width, desc.Height, frame) * bytes], bytes);
    }
    return S_OK;
}

}  // namespace host
