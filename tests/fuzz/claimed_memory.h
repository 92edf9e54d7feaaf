// Memory of exactly the bytes one side of a conversion (or one record) claims, so that the sanitizer
// reports any read or write past them as the engine's, the side's region over it, and palettes; their
// bytes come from the input's tail, which the choices leave unread.
#pragma once

#include <cstdint>
#include <memory>

#include "fuzz_cases.h"

namespace fuzzcases {

inline void FillFrom(const Reader& in, std::uint8_t salt, std::uint8_t* out, std::uint64_t size)
{
    std::size_t count = 0;
    const std::uint8_t* rest = in.Rest(&count);
    for (std::uint64_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>((count != 0 ? rest[i % count] : 0xA5 ^ (i * 13)) + salt);
}

class ClaimedMemory {
public:
    // False when the side claims more than a harness allocates.
    bool Allocate(const Side& side)
    {
        side.Claim(&start_, &end_);
        if (end_ - start_ > kLargestClaim) return false;
        block_.reset(new std::uint8_t[end_ - start_]);
        return true;
    }
    // The claimed bytes, filled from the input's bytes not read yet, again and again, each with
    // `salt` added (a pattern of their position when none are left).
    void Fill(const Reader& in, std::uint8_t salt) { FillFrom(in, salt, block_.get(), Size()); }
    // Pixel (0, 0, 0): as far before the block as the claim starts from it.
    std::uint8_t* Origin() const { return block_.get() - start_; }
    std::uint8_t* Bytes() const { return block_.get(); }
    std::uint64_t Size() const { return end_ - start_; }

    pixelconv::ConversionRegion Region(const Side& side, const pixelconv::PaletteEntry* palette) const
    {
        const pixelconv::PixelBox image{0, 0, side.imageWidth, side.imageHeight, 0, side.imageDepth};
        return {Origin(), side.format, side.RowPitch(), side.SlicePitch(), image, side.box, 0, 0, 0, side.colorKey, palette};
    }

private:
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint64_t start_ = 0, end_ = 0;
};

// A palette of 256 entries from the input's bytes not read yet, as ClaimedMemory fills its bytes.
struct Palette {
    Palette(const Reader& in, std::uint8_t salt) { FillFrom(in, salt, reinterpret_cast<std::uint8_t*>(entries), sizeof entries); }
    pixelconv::PaletteEntry entries[256];
};

}  // namespace fuzzcases
