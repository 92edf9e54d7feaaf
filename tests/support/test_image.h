// Images of one pixel format in memory, for the codec and conversion tests, the benchmarks and the
// fuzz harnesses: packed images, images of a layout of their own, and the codecs made over them.
// It needs no test framework.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pixelconv/catalogue/row_codec.h"

namespace testsupport {

struct CodecDeleter {
    void operator()(pixelconv::RowCodec* codec) const { codec->Destroy(runtime::kDestroyFreesMemory); }
};
using CodecPtr = std::unique_ptr<pixelconv::RowCodec, CodecDeleter>;

// The per-side options of a region.
struct Options {
    UINT dither = 0;
    UINT diffuse = 0;
    UINT srgb = 0;
    DWORD colorKey = 0;
    const pixelconv::PaletteEntry* palette = nullptr;
};

// A width × height × depth image of one format, zero-filled, rows and slices packed without padding.
struct Image {
    Image(DWORD format, UINT width, UINT height = 1, UINT depth = 1)
        : format(format), width(width), height(height), depth(depth),
          bytesPerPixel(pixelconv::LookupPixelFormat(format).bitsPerPixel / 8),
          bytes(std::size_t{width} * height * depth * bytesPerPixel)
    {
    }

    pixelconv::ConversionRegion Region(const Options& options = {})
    {
        const pixelconv::PixelBox box{0, 0, width, height, 0, depth};
        return {bytes.data(), format, width * bytesPerPixel, width * height * bytesPerPixel, box, box,
                options.dither, options.diffuse, options.srgb, options.colorKey, options.palette};
    }

    CodecPtr Codec(const Options& options = {})
    {
        const pixelconv::ConversionRegion region = Region(options);
        return CodecPtr(pixelconv::CreateRowCodec(region));
    }

    // Pixel x of row y of slice z as a little-endian integer.
    std::uint64_t Pixel(UINT x, UINT y = 0, UINT z = 0) const
    {
        std::uint64_t value = 0;
        std::memcpy(&value, &bytes[Offset(x, y, z)], std::min<UINT>(bytesPerPixel, 8));
        return value;
    }
    void SetPixel(UINT x, std::uint64_t value, UINT y = 0, UINT z = 0)
    {
        std::memcpy(&bytes[Offset(x, y, z)], &value, std::min<UINT>(bytesPerPixel, 8));
    }
    std::size_t Offset(UINT x, UINT y, UINT z) const { return ((std::size_t{z} * height + y) * width + x) * bytesPerPixel; }

    DWORD format;
    UINT width, height, depth, bytesPerPixel;
    std::vector<BYTE> bytes;
};

// An image of one format in memory of its own layout: pixel (0, 0, 0) `offset` bytes in, rows
// `rowPitch` and slices `slicePitch` apart, any of them odd. Every byte starts as a pattern of its
// position, so that what a conversion wrote, and where, shows byte by byte.
struct LaidOutImage {
    LaidOutImage(DWORD format, UINT rowPitch, UINT slicePitch, UINT depth, std::size_t offset)
        : format(format), rowPitch(rowPitch), slicePitch(slicePitch), offset(offset),
          bytesPerPixel(pixelconv::LookupPixelFormat(format).bitsPerPixel / 8),
          memory(offset + std::size_t{slicePitch} * depth)
    {
        for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<BYTE>(0xA5 ^ (i * 13));
    }

    pixelconv::ConversionRegion Region(const pixelconv::PixelBox& box, const Options& options = {})
    {
        return {memory.data() + offset, format, rowPitch, slicePitch, box, box, options.dither, options.diffuse,
                options.srgb, options.colorKey, options.palette};
    }

    // Index in `memory` of the first byte of pixel x of row y of slice z.
    std::size_t Offset(UINT x, UINT y, UINT z) const
    {
        return offset + std::size_t{z} * slicePitch + std::size_t{y} * rowPitch + std::size_t{x} * bytesPerPixel;
    }

    DWORD format;
    UINT rowPitch, slicePitch;
    std::size_t offset;
    UINT bytesPerPixel;
    std::vector<BYTE> memory;
};

}  // namespace testsupport
