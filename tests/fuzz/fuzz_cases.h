// How a fuzz input reads as the harnesses' choices, shared by the harnesses and the seed generator
// so that a seed says what it was written to say: a reader that takes little-endian fields front to
// back (zeros past the end, so that every input makes one case), its writer, and the description of
// one side of a conversion or one image record, with the exact bytes that side claims.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pixelconv/catalogue/conversion_region.h"
#include "pixelconv/catalogue/pixel_format.h"

namespace fuzzcases {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <class T>
    T Take()
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i, ++at_)
            if (at_ < size_) value |= std::uint64_t{data_[at_]} << (8 * i);
        return static_cast<T>(value);
    }
    std::uint8_t Byte() { return Take<std::uint8_t>(); }
    std::uint32_t Word() { return Take<std::uint32_t>(); }
    // A byte read as a number from 0 to `most`.
    UINT UpTo(UINT most) { return Byte() % (most + 1); }
    // The bytes not read yet.
    const std::uint8_t* Rest(std::size_t* count) const
    {
        *count = at_ < size_ ? size_ - at_ : 0;
        return data_ + std::min(at_, size_);
    }
    // Up to `count` bytes into `out`, zeros past the end of the input.
    void Fill(std::uint8_t* out, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) out[i] = Byte();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class Writer {
public:
    template <class T>
    void Put(T value)
    {
        const auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void Byte(std::uint8_t value) { Put(value); }
    void Word(std::uint32_t value) { Put(value); }
    void Append(const std::vector<std::uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

    std::vector<std::uint8_t> bytes;
};

// A pixel format from a word: a code of the catalogue as it is; otherwise a row of the catalogue
// by the word's value, or, for one value in every count + 1, the word itself (a code no codec knows).
inline DWORD FormatFrom(std::uint32_t word)
{
    if (pixelconv::LookupPixelFormat(word).format == word && word != 0) return word;
    const UINT row = word % (pixelconv::kPixelFormatCount + 1);
    return row < pixelconv::kPixelFormatCount ? pixelconv::kPixelFormats[row].format : word;
}

// The largest image a harness allocates: larger ones test nothing that smaller ones do not, and run slowly.
inline constexpr std::uint64_t kLargestClaim = std::uint64_t{1} << 20;

// One side of a conversion, or one record: a format, the image the data holds (up to 255 × 64 × 4),
// the box inside it or at its edges, pitches from the tightest that keep the image's rows and slices
// apart upward, a colour key and a palette.
struct Side {
    enum PaletteKind : std::uint8_t { NoPalette = 0, OwnPalette = 1, OtherSidesPalette = 2 };

    DWORD format = D3DFMT_A8R8G8B8;
    UINT imageWidth = 1, imageHeight = 1, imageDepth = 1;
    pixelconv::PixelBox box{0, 0, 1, 1, 0, 1};
    UINT rowExtra = 0, sliceExtra = 0;  // bytes beyond the tightest pitches
    DWORD colorKey = 0;
    std::uint8_t palette = NoPalette;

    void Read(Reader& in)
    {
        format = FormatFrom(in.Word());
        imageWidth = in.Byte();
        imageHeight = in.UpTo(64);
        imageDepth = in.UpTo(4);
        const auto span = [&](UINT size, UINT& low, UINT& high) {
            low = in.UpTo(size);
            high = low + in.UpTo(size - low);
        };
        span(imageWidth, box.left, box.right);
        span(imageHeight, box.top, box.bottom);
        span(imageDepth, box.front, box.back);
        rowExtra = in.Byte();
        sliceExtra = in.Byte();
        colorKey = in.Word();
        palette = in.Byte() % 3;
    }
    void Write(Writer& out) const
    {
        out.Word(format);
        out.Byte(static_cast<std::uint8_t>(imageWidth));
        out.Byte(static_cast<std::uint8_t>(imageHeight));
        out.Byte(static_cast<std::uint8_t>(imageDepth));
        out.Byte(static_cast<std::uint8_t>(box.left)), out.Byte(static_cast<std::uint8_t>(box.Width()));
        out.Byte(static_cast<std::uint8_t>(box.top)), out.Byte(static_cast<std::uint8_t>(box.Height()));
        out.Byte(static_cast<std::uint8_t>(box.front)), out.Byte(static_cast<std::uint8_t>(box.Depth()));
        out.Byte(static_cast<std::uint8_t>(rowExtra));
        out.Byte(static_cast<std::uint8_t>(sliceExtra));
        out.Word(colorKey);
        out.Byte(palette);
    }

    const pixelconv::PixelFormatInfo& Info() const { return pixelconv::LookupPixelFormat(format); }
    UINT RowPitch() const { return Elements(imageWidth, Info().blockWidth) * Info().bytesPerBlock + rowExtra; }
    UINT SlicePitch() const { return RowPitch() * Elements(imageHeight, Info().blockHeight) + sliceExtra; }

    // The bytes the box's elements (pixels, pairs, blocks) span, as offsets from pixel (0, 0, 0):
    // from the first byte of the box's first element to the end of its last. Empty for an empty box.
    void Claim(std::uint64_t* start, std::uint64_t* end) const { ClaimOf(box, start, end); }
    void ClaimOf(const pixelconv::PixelBox& b, std::uint64_t* start, std::uint64_t* end) const
    {
        const pixelconv::PixelFormatInfo& info = Info();
        *start = *end = 0;
        if (b.Width() == 0 || b.Height() == 0 || b.Depth() == 0) return;
        const std::uint64_t row = RowPitch(), slice = SlicePitch();
        *start = b.front * slice + (b.top / info.blockHeight) * row + (b.left / info.blockWidth) * std::uint64_t{info.bytesPerBlock};
        *end = (b.back - 1) * slice + (Elements(b.bottom, info.blockHeight) - 1) * row +
               Elements(b.right, info.blockWidth) * std::uint64_t{info.bytesPerBlock};
    }

    static UINT Elements(UINT pixels, UINT size) { return (pixels + size - 1) / size; }
};

}  // namespace fuzzcases
