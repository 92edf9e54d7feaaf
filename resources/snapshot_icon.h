// Bitmap resource 100: the effect's 64 × 64, 24-bit picture (a camera taking a snapshot) as a
// bitmap resource holds it, a 40-byte information header followed by the rows, bottom-up. The Linux
// module builds it into its resource section; make_snapshot_icon writes it as the .bmp file that
// the Windows module's resource script compiles.
#pragma once

#include <stdint.h>

#include "runtime/freestanding.h"

namespace resources {

inline constexpr uint32_t kIconId = 100;
inline constexpr int kIconSide = 64;
inline constexpr uint32_t kIconStride = kIconSide * 3;  // already a multiple of 4
inline constexpr uint32_t kIconBytes = 40 + kIconStride * kIconSide;

namespace icon {

struct Rgb {
    uint8_t r, g, b;
};

constexpr bool Inside(int x, int y, int left, int top, int right, int bottom)
{
    return x >= left && x < right && y >= top && y < bottom;
}

constexpr int SquaredDistance(int x, int y, int cx, int cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); }

// The picture, top row first: a grey camera with a blue lens on a dark backdrop, a flash burst at
// the upper right and a red shutter button.
constexpr Rgb PixelAt(int x, int y)
{
    const int lens = SquaredDistance(2 * x + 1, 2 * y + 1, 64, 74);  // doubled coordinates: the centre falls between pixels
    if (lens < 4 * 8 * 8) return {0x30, 0x90, 0xE0};
    if (lens < 4 * 10 * 10) return {0x10, 0x20, 0x40};
    if (lens < 4 * 13 * 13) return {0x20, 0x20, 0x20};
    if (Inside(x, y, 8, 22, 56, 52)) return Inside(x, y, 8, 22, 56, 25) ? Rgb{0xC8, 0xC8, 0xC8} : Rgb{0x90, 0x90, 0x98};
    if (Inside(x, y, 22, 16, 36, 22)) return {0x90, 0x90, 0x98};
    if (Inside(x, y, 12, 18, 18, 22)) return {0xD0, 0x20, 0x20};
    const int burst = SquaredDistance(x, y, 52, 10);
    if (burst < 5 * 5 || (burst < 9 * 9 && (x == 52 || y == 10 || x - 52 == y - 10 || x - 52 == 10 - y)))
        return {0xFF, 0xF0, 0x80};
    const auto shade = static_cast<uint8_t>(0x18 + y / 4);
    return {shade, shade, static_cast<uint8_t>(shade + 0x18)};
}

}  // namespace icon

// Little-endian `bytes`-byte value into `out` at `at`.
template <size_t N>
constexpr void PutLittleEndian(runtime::Array<uint8_t, N>& out, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr runtime::Array<uint8_t, kIconBytes> BuildIcon()
{
    runtime::Array<uint8_t, kIconBytes> out{};
    // Information header: 40 bytes, 64 × 64, one plane, 24 bits, uncompressed, 72 dots per inch.
    PutLittleEndian(out, 0, 40, 4);
    PutLittleEndian(out, 4, kIconSide, 4);
    PutLittleEndian(out, 8, kIconSide, 4);
    PutLittleEndian(out, 12, 1, 2);
    PutLittleEndian(out, 14, 24, 2);
    PutLittleEndian(out, 24, 2834, 4);
    PutLittleEndian(out, 28, 2834, 4);
    size_t at = 40;
    for (int row = 0; row < kIconSide; ++row) {
        for (int x = 0; x < kIconSide; ++x) {
            const icon::Rgb pixel = icon::PixelAt(x, kIconSide - 1 - row);
            out[at++] = pixel.b;
            out[at++] = pixel.g;
            out[at++] = pixel.r;
        }
    }
    return out;
}

}  // namespace resources
