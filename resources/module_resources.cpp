// The module's resources, built at compile time into its ".rsrc" section: bitmap 100, the
// effect's 64 × 64, 24-bit picture (a camera taking a snapshot), and the version data.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/module_resources.h"
#include "resources/version.h"

namespace {

using platform::ResourceDirectory;
using platform::ResourceEntry;

constexpr int kSide = 64;
constexpr std::uint32_t kBitmapId = 100;
constexpr std::uint32_t kVersionId = 1;
constexpr std::uint32_t kStride = kSide * 3;  // already a multiple of 4
constexpr std::uint32_t kBitmapBytes = 40 + kStride * kSide;
constexpr std::uint32_t kVersionBytes = sizeof(resources::ModuleVersion);
constexpr std::uint32_t kBitmapOffset = sizeof(ResourceDirectory) + 2 * sizeof(ResourceEntry);
constexpr std::uint32_t kVersionOffset = kBitmapOffset + kBitmapBytes;
constexpr std::uint32_t kSectionBytes = kVersionOffset + kVersionBytes;

struct Rgb {
    std::uint8_t r, g, b;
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
    const auto shade = static_cast<std::uint8_t>(0x18 + y / 4);
    return {shade, shade, static_cast<std::uint8_t>(shade + 0x18)};
}

template <std::size_t N>
constexpr void Put(std::array<std::uint8_t, N>& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <std::size_t N>
constexpr void PutText(std::array<std::uint8_t, N>& out, std::size_t at, const char* text, std::size_t capacity)
{
    for (std::size_t i = 0; i < capacity && text[i] != '\0'; ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}

constexpr std::array<std::uint8_t, kSectionBytes> BuildSection()
{
    std::array<std::uint8_t, kSectionBytes> out{};
    Put(out, 0, platform::kResourceMagic, 4);
    Put(out, 4, 2, 4);
    const ResourceEntry entries[] = {
        {platform::kResourceTypeBitmap, kBitmapId, kBitmapOffset, kBitmapBytes},
        {platform::kResourceTypeVersion, kVersionId, kVersionOffset, kVersionBytes},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = sizeof(ResourceDirectory) + i * sizeof(ResourceEntry);
        Put(out, at, entries[i].type, 4);
        Put(out, at + 4, entries[i].id, 4);
        Put(out, at + 8, entries[i].offset, 4);
        Put(out, at + 12, entries[i].size, 4);
    }

    // Information header: 40 bytes, 64 × 64, one plane, 24 bits, uncompressed; rows bottom-up.
    std::size_t at = kBitmapOffset;
    Put(out, at, 40, 4);
    Put(out, at + 4, kSide, 4);
    Put(out, at + 8, kSide, 4);
    Put(out, at + 12, 1, 2);
    Put(out, at + 14, 24, 2);
    Put(out, at + 24, 2834, 4);
    Put(out, at + 28, 2834, 4);
    at += 40;
    for (int row = 0; row < kSide; ++row) {
        for (int x = 0; x < kSide; ++x) {
            const Rgb pixel = PixelAt(x, kSide - 1 - row);
            out[at++] = pixel.b;
            out[at++] = pixel.g;
            out[at++] = pixel.r;
        }
    }

    using resources::ModuleVersion;
    at = kVersionOffset;
    Put(out, at + offsetof(ModuleVersion, signature), resources::kVersionSignature, 4);
    Put(out, at + offsetof(ModuleVersion, fileVersionMS), resources::kFileVersion[0] << 16 | resources::kFileVersion[1], 4);
    Put(out, at + offsetof(ModuleVersion, fileVersionLS), resources::kFileVersion[2] << 16 | resources::kFileVersion[3], 4);
    Put(out, at + offsetof(ModuleVersion, productVersionMS), resources::kProductVersion[0] << 16 | resources::kProductVersion[1], 4);
    Put(out, at + offsetof(ModuleVersion, productVersionLS), resources::kProductVersion[2] << 16 | resources::kProductVersion[3], 4);
    PutText(out, at + offsetof(ModuleVersion, description), resources::kFileDescription, sizeof(ModuleVersion::description) - 1);
    PutText(out, at + offsetof(ModuleVersion, productName), resources::kProductName, sizeof(ModuleVersion::productName) - 1);
    return out;
}

}  // namespace

// Kept by the linker though nothing refers to it: the platform's resource loader finds it by name.
[[gnu::section(".rsrc"), gnu::used]] extern const std::array<std::uint8_t, kSectionBytes> kModuleResources;
const std::array<std::uint8_t, kSectionBytes> kModuleResources = BuildSection();
