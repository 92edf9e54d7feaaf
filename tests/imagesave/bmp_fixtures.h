// Test images in any BMP format with recognisable bytes, and helpers that write them to memory and
// read little-endian fields back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "imagesave/writers/bmp_writer.h"
#include "platform/d3d_formats.h"

namespace imagesave::testing {

// An image whose pitch is wider than its rows (so pitch mistakes show), filled with bytes that
// differ from pixel to pixel, with a palette whose alpha is never 0.
struct SampleImage {
    SampleImage(D3DFORMAT format, UINT width, UINT height)
    {
        const UINT bytesPerPixel = FindFormatStorage(format)->bytesPerBlock;
        pitch = width * bytesPerPixel + 13;
        pixels.resize(static_cast<std::size_t>(pitch) * height + 1);
        std::uint32_t state = 0x12345678u ^ format;
        for (BYTE& byte : pixels) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<BYTE>(state >> 24);
        }
        for (unsigned i = 0; i < 256; ++i)
            palette[i] = {BYTE(i * 3), BYTE(255 - i), BYTE(i * 7 + 1), BYTE(i | 1)};
        record.format = format;
        record.data = pixels.data();
        record.palette = format == D3DFMT_P8 ? palette : nullptr;
        record.width = width;
        record.height = height;
        record.depth = 1;
        record.box = {0, 0, width, height, 0, 1};
        record.rowPitch = pitch;
        record.slicePitch = pitch * height;
    }
    SampleImage(const SampleImage&) = delete;
    SampleImage& operator=(const SampleImage&) = delete;

    const BYTE* Row(UINT y) const { return pixels.data() + static_cast<std::size_t>(y) * pitch; }

    UINT pitch;
    std::vector<BYTE> pixels;
    pixelconv::PaletteEntry palette[256];
    ImageRecord record;
};

// The whole file that WriteBmp produces for the record, through a memory stream.
inline std::vector<BYTE> WriteToMemory(const ImageRecord& record)
{
    OutputStream stream;
    EXPECT_EQ(stream.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
    EXPECT_EQ(WriteBmp(record, stream), S_OK);
    EXPECT_EQ(stream.Flush(), S_OK);
    if (stream.memory == nullptr) return {};
    const auto* bytes = static_cast<const BYTE*>(stream.memory->GetData());
    return {bytes, bytes + stream.committed};
}

inline std::uint32_t Field(const std::vector<BYTE>& bytes, std::size_t offset, unsigned width)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width && offset + i < bytes.size(); ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

// Little-endian fields, each (value, width in bytes).
inline std::vector<BYTE> Bytes(std::initializer_list<std::pair<std::uint32_t, unsigned>> fields)
{
    std::vector<BYTE> bytes;
    for (const auto& [value, width] : fields)
        for (unsigned i = 0; i < width; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
    return bytes;
}

}  // namespace imagesave::testing
