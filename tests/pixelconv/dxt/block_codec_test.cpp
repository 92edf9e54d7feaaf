// The block codec of DXT1 to DXT5: decoding through the cache of one block row, where and when a
// block row is written, boxes that cut blocks, padding at the image's edges, premultiplied alpha,
// colour keys, conversions through the driver, allocation failures, regions it refuses, and the
// pinned bytes of small encoded images on both builds and under every floating-point environment.
// Images are held in memory of exactly the size their blocks need, so that the sanitizer sees any
// byte read or written past them.
#include <algorithm>
#include <cmath>
#include <string>

#include "pixelconv/codec_fixture.h"
#include "pixelconv/dxt/block_routines.h"
#include "pixelconv/driver/pixel_converter.h"
#include "platform/testing.h"

namespace codec_test {
namespace {

using namespace pixelconv;
using platform::Call;

constexpr DWORD kBlockFormats[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

std::string FormatName(DWORD format)
{
    return {static_cast<char>(format), static_cast<char>(format >> 8), static_cast<char>(format >> 16),
            static_cast<char>(format >> 24)};
}

constexpr WORD Code565(UINT red, UINT green, UINT blue) { return static_cast<WORD>(red << 11 | green << 5 | blue); }

// What a 5:6:5 endpoint decodes to, opaque.
Color Color565(WORD code) { return {{Unit(code >> 11, 31), Unit((code >> 5) & 63, 63), Unit(code & 31, 31), 1}}; }

// A block-compressed image of any size in pixels: rows of blocks `rowPitch` bytes apart (by default
// exactly the blocks across), slices packed, and no byte beyond the last block of the last slice.
struct BlockImage {
    BlockImage(DWORD format, UINT width, UINT height, UINT depth = 1, UINT pitch = 0)
        : format(format), width(width), height(height), depth(depth), blockBytes(LookupPixelFormat(format).bytesPerBlock),
          blocksAcross((width + 3) / 4), blockRows((height + 3) / 4),
          rowPitch(pitch != 0 ? pitch : blocksAcross * blockBytes), slicePitch(rowPitch * blockRows),
          bytes(std::size_t{depth - 1} * slicePitch + std::size_t{blockRows - 1} * rowPitch + blocksAcross * blockBytes)
    {
    }

    ConversionRegion Region(const PixelBox& box, const Options& options = {})
    {
        return {bytes.data(), format, rowPitch, slicePitch, {0, 0, width, height, 0, depth}, box, options.dither,
                options.diffuse, options.srgb, options.colorKey, options.palette};
    }
    ConversionRegion Region(const Options& options = {}) { return Region({0, 0, width, height, 0, depth}, options); }
    CodecPtr Codec(const PixelBox& box, const Options& options = {}) { return CodecPtr(CreateRowCodec(Region(box, options))); }
    CodecPtr Codec(const Options& options = {}) { return CodecPtr(CreateRowCodec(Region(options))); }

    BYTE* Block(UINT bx, UINT by, UINT z = 0) { return &bytes[std::size_t{z} * slicePitch + std::size_t{by} * rowPitch + bx * blockBytes]; }
    std::vector<BYTE> BlockBytes(UINT bx, UINT by, UINT z = 0) { return {Block(bx, by, z), Block(bx, by, z) + blockBytes}; }

    // Every block one opaque colour: both endpoints the colour, every index 0, every alpha 1. That
    // is also what the encoder makes of a uniform opaque block.
    void StoreUniform(UINT bx, UINT by, UINT z, WORD code)
    {
        BYTE* block = Block(bx, by, z);
        if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) std::memset(block, 0xFF, 8);
        if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
            std::memset(block, 0, 8);
            block[0] = block[1] = 0xFF;
        }
        BYTE* color = format == D3DFMT_DXT1 ? block : block + 8;
        std::memcpy(color, &code, 2);
        std::memcpy(color + 2, &code, 2);
        std::memset(color + 4, 0, 4);
    }
    template <class CodeOf>
    void StoreUniformEverywhere(CodeOf codeOf)
    {
        for (UINT z = 0; z < depth; ++z)
            for (UINT by = 0; by < blockRows; ++by)
                for (UINT bx = 0; bx < blocksAcross; ++bx) StoreUniform(bx, by, z, codeOf(bx, by, z));
    }

    // Every pixel of the image, decoded by a codec of the whole image: [z][y][x].
    std::vector<std::vector<std::vector<Color>>> Decoded()
    {
        CodecPtr codec = Codec();
        std::vector<std::vector<std::vector<Color>>> pixels(depth, std::vector<std::vector<Color>>(height, std::vector<Color>(width)));
        for (UINT z = 0; z < depth; ++z)
            for (UINT y = 0; y < height; ++y) codec->DecodeRow(y, z, pixels[z][y].data());
        return pixels;
    }

    DWORD format;
    UINT width, height, depth, blockBytes, blocksAcross, blockRows, rowPitch, slicePitch;
    std::vector<BYTE> bytes;
};

void EncodeUniformRow(RowCodec& codec, UINT row, UINT slice, const Color& color)
{
    std::vector<Color> colors(codec.width, color);
    codec.EncodeRow(row, slice, colors.data());
}

constexpr WORD kGrey = Code565(16, 32, 16);
constexpr WORD kOrange = Code565(31, 20, 3);

// ---- Decoding ----------------------------------------------------------------------------------

// Each pixel of the box comes from its block, whatever the box's edges, the image's size or the
// row pitch: a pitch need not be a whole number of blocks, since blocks are addressed at by ×
// rowPitch + bx × blockBytes.
TEST(BlockDecoding, EveryPixelOfTheBoxComesFromItsBlock)
{
    const struct {
        const char* what;
        UINT width, height, depth, pitch;
        PixelBox box;
    } cases[] = {
        {"whole blocks", 12, 8, 1, 0, {0, 0, 12, 8, 0, 1}},
        {"a box off the grid on every side", 12, 12, 1, 0, {2, 1, 11, 10, 0, 1}},
        {"a box inside one block", 4, 4, 1, 0, {1, 1, 3, 3, 0, 1}},
        {"the far slice of a volume", 8, 8, 3, 0, {3, 5, 8, 8, 1, 3}},
        {"one pixel", 1, 1, 1, 0, {0, 0, 1, 1, 0, 1}},
        {"2 × 2", 2, 2, 1, 0, {0, 0, 2, 2, 0, 1}},
        {"3 × 5", 3, 5, 1, 0, {0, 0, 3, 5, 0, 1}},
        {"a pitch of a block and a half", 4, 9, 1, 12, {1, 2, 4, 9, 0, 1}},
        {"a pitch with bytes to spare", 8, 8, 2, 40, {0, 0, 8, 8, 0, 2}},
    };
    for (DWORD format : kBlockFormats)
        for (const auto& c : cases) {
            SCOPED_TRACE(FormatName(format) + ", " + c.what);
            const UINT pitch = c.pitch == 12 && format != D3DFMT_DXT1 ? 24 : c.pitch;
            BlockImage image(format, c.width, c.height, c.depth, pitch);
            const auto codeOf = [](UINT bx, UINT by, UINT z) { return Code565(bx * 5 + z, by * 9 + 1, 31 - bx - by); };
            image.StoreUniformEverywhere(codeOf);
            CodecPtr codec = image.Codec(c.box);
            ASSERT_NE(codec, nullptr);
            ASSERT_EQ(codec->width, c.box.Width());
            std::vector<Color> row(c.box.Width());
            for (UINT slice = 0; slice < c.box.Depth(); ++slice)
                for (UINT r = 0; r < c.box.Height(); ++r) {
                    codec->DecodeRow(r, slice, row.data());
                    for (UINT i = 0; i < row.size(); ++i) {
                        const UINT x = c.box.left + i, y = c.box.top + r, z = c.box.front + slice;
                        ASSERT_TRUE(SameBits(row[i], Color565(codeOf(x / 4, y / 4, z))))
                            << "pixel " << x << ", " << y << ", " << z << ": " << Show(row[i]);
                    }
                }
            EXPECT_EQ(codec->rowFailure, S_OK);
        }
}

// A block row is decoded once, by the first of its rows that is read: the others come from the
// cache, even when the memory has changed meanwhile, until a row of another block row or slice
// is read.
TEST(BlockDecoding, EachBlockRowIsDecodedOnceForAllItsRows)
{
    BlockImage image(D3DFMT_DXT1, 8, 8, 2);
    image.StoreUniformEverywhere([](UINT, UINT, UINT) { return kGrey; });
    CodecPtr codec = image.Codec();
    std::vector<Color> row(8);
    const auto rowIs = [&](UINT y, UINT z, WORD code) {
        std::fill(row.begin(), row.end(), Color{{-1, -1, -1, -1}});
        codec->DecodeRow(y, z, row.data());
        return std::all_of(row.begin(), row.end(), [&](const Color& c) { return SameBits(c, Color565(code)); });
    };
    EXPECT_TRUE(rowIs(1, 0, kGrey));
    image.StoreUniformEverywhere([](UINT, UINT, UINT) { return kOrange; });
    EXPECT_TRUE(rowIs(0, 0, kGrey)) << "row 0 from the cache";
    EXPECT_TRUE(rowIs(3, 0, kGrey)) << "row 3 from the cache";
    EXPECT_TRUE(rowIs(2, 1, kOrange)) << "the same block row of another slice";
    EXPECT_TRUE(rowIs(2, 0, kOrange)) << "back to the first slice: decoded again";
    image.StoreUniformEverywhere([](UINT, UINT, UINT) { return kGrey; });
    EXPECT_TRUE(rowIs(5, 0, kGrey)) << "another block row";
    EXPECT_TRUE(rowIs(1, 0, kGrey)) << "the first block row again";
}

// ---- Where and when a block row is written -----------------------------------------------------

// A block row is written by the EncodeRow that supplies its fourth row, or, when the box ends inside
// the block row, the box's last row in it (the rows outside the box come from memory). One that is
// still incomplete when the codec is destroyed is not written at all. After each call, the block
// rows written so far ('X') of a one-block-wide image of grey blocks, encoded in orange.
TEST(BlockEncoding, ABlockRowIsWrittenWhenItsLastRowArrives)
{
    const struct {
        const char* what;
        UINT height;
        PixelBox box;
        std::vector<UINT> rows;             // box rows, in the order encoded
        std::vector<std::string> written;   // after each row
        std::string afterDestruction;
    } cases[] = {
        {"top to bottom", 8, {0, 0, 4, 8, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7},
         {"..", "..", "..", "X.", "X.", "X.", "X.", "XX"}, "XX"},
        {"the lower block row first", 8, {0, 0, 4, 8, 0, 1}, {4, 5, 6, 7, 0, 1, 2, 3},
         {"..", "..", "..", ".X", ".X", ".X", ".X", "XX"}, "XX"},
        {"rows of two block rows in turn", 8, {0, 0, 4, 8, 0, 1}, {0, 4, 1, 5, 2, 6, 3, 7},
         {"..", "..", "..", "..", "..", "..", "X.", "XX"}, "XX"},
        {"stopped after three rows", 4, {0, 0, 4, 4, 0, 1}, {0, 1, 2}, {".", ".", "."}, "."},
        {"stopped after the first block row", 8, {0, 0, 4, 8, 0, 1}, {0, 1, 2, 3, 4, 5},
         {"..", "..", "..", "X.", "X.", "X."}, "X."},
        {"a box of rows 1 and 2", 4, {0, 1, 4, 3, 0, 1}, {0, 1}, {".", "X"}, "X"},
        {"a box of rows 2 to 5", 8, {0, 2, 4, 6, 0, 1}, {0, 1, 2, 3}, {"..", "X.", "X.", "XX"}, "XX"},
        {"the image ends two rows into the block row", 6, {0, 0, 4, 6, 0, 1}, {0, 1, 2, 3, 4, 5},
         {"..", "..", "..", "X.", "X.", "XX"}, "XX"},
    };
    for (DWORD format : {D3DFMT_DXT1, D3DFMT_DXT5})
        for (const auto& c : cases) {
            SCOPED_TRACE(FormatName(format) + ", " + c.what);
            BlockImage image(format, 4, c.height);
            image.StoreUniformEverywhere([](UINT, UINT, UINT) { return kGrey; });
            const std::vector<BYTE> before = image.bytes;
            const auto written = [&] {
                std::string state;
                for (UINT by = 0; by < image.blockRows; ++by)
                    state += std::equal(image.Block(0, by), image.Block(0, by) + image.blockBytes, &before[by * image.rowPitch]) ? '.' : 'X';
                return state;
            };
            CodecPtr codec = image.Codec(c.box);
            ASSERT_NE(codec, nullptr);
            for (std::size_t i = 0; i < c.rows.size(); ++i) {
                EncodeUniformRow(*codec, c.rows[i], 0, Color565(kOrange));
                EXPECT_EQ(written(), c.written[i]) << "after box row " << c.rows[i];
            }
            codec.reset();
            EXPECT_EQ(written(), c.afterDestruction) << "after destruction";
        }
}

// Rows, and the first and last blocks, that the box leaves out but the image holds are taken from
// memory before the block row is compressed: after encoding the box in orange over grey blocks,
// every pixel outside the box is still grey and every pixel inside is orange.
TEST(BlockEncoding, WhatTheBoxLeavesOutKeepsItsContent)
{
    const struct {
        const char* what;
        UINT width, height;
        PixelBox box;
    } cases[] = {
        {"rows 1 and 2 of a four-row image", 4, 4, {0, 1, 4, 3, 0, 1}},
        {"a box inside a four-row image", 4, 4, {1, 1, 3, 3, 0, 1}},
        {"the first block cut at the left", 12, 4, {2, 0, 12, 4, 0, 1}},
        {"the last block cut at the right", 12, 4, {0, 0, 9, 4, 0, 1}},
        {"both cut, one block between", 12, 4, {3, 0, 9, 4, 0, 1}},
        {"the first block row cut at the top", 8, 8, {0, 3, 8, 8, 0, 1}},
        {"the last block row cut at the bottom", 8, 8, {0, 0, 8, 5, 0, 1}},
        {"cut on every side", 12, 12, {2, 1, 11, 10, 0, 1}},
        {"the middle slice of three", 8, 8, {1, 1, 7, 7, 1, 2}},
    };
    for (DWORD format : kBlockFormats)
        for (const auto& c : cases) {
            SCOPED_TRACE(FormatName(format) + ", " + c.what);
            const UINT depth = c.box.back == 2 ? 3 : 1;
            BlockImage image(format, c.width, c.height, depth);
            image.StoreUniformEverywhere([](UINT, UINT, UINT) { return kGrey; });
            {
                CodecPtr codec = image.Codec(c.box);
                ASSERT_NE(codec, nullptr);
                for (UINT slice = 0; slice < c.box.Depth(); ++slice)
                    for (UINT row = 0; row < c.box.Height(); ++row) EncodeUniformRow(*codec, row, slice, Color565(kOrange));
                EXPECT_EQ(codec->rowFailure, S_OK);
            }
            const auto pixels = image.Decoded();
            for (UINT z = 0; z < depth; ++z)
                for (UINT y = 0; y < c.height; ++y)
                    for (UINT x = 0; x < c.width; ++x) {
                        const bool inside = c.box.left <= x && x < c.box.right && c.box.top <= y && y < c.box.bottom &&
                                            c.box.front <= z && z < c.box.back;
                        ASSERT_TRUE(SameBits(pixels[z][y][x], Color565(inside ? kOrange : kGrey)))
                            << "pixel " << x << ", " << y << ", " << z << ": " << Show(pixels[z][y][x]);
                    }
        }
}

// Encoding top to bottom hands each block row's buffer on to the next: one buffer for the whole
// image. Bottom to top, each block row needs its own.
TEST(BlockEncoding, OneBufferServesAnImageEncodedTopToBottom)
{
    const struct {
        const char* what;
        std::vector<UINT> rows;
        unsigned allocations;  // the table of block rows and the buffers
    } cases[] = {
        {"top to bottom", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 2},
        {"bottom to top", {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlockImage image(D3DFMT_DXT3, 8, 12);
        CodecPtr codec = image.Codec();
        platform::ResetPlatform();
        for (UINT row : c.rows) EncodeUniformRow(*codec, row, 0, Color565(kOrange));
        EXPECT_EQ(platform::CallCount(Call::Allocate), c.allocations);
        platform::ResetPlatform();
    }
}

// ---- Padding -----------------------------------------------------------------------------------

// Where the image ends inside a block, the columns past its right edge and then the rows past its
// bottom edge are copies by the map {0, 0, 0, 1}: one column inside gives c0 c0 c0 c0, two give
// c0 c1 c0 c1, three c0 c1 c2 c1. Black and white pixels, which are exact endpoints, show the
// copies in the stored block.
TEST(BlockEncoding, PixelsOutsideTheImageRepeatThoseInside)
{
    constexpr UINT kCopyOf[4] = {0, 0, 0, 1};
    const auto white = [](UINT x, UINT y) { return (0x6A93u >> (y * 4 + x)) & 1; };
    for (DWORD format : kBlockFormats)
        for (const auto& [width, height] : std::vector<std::pair<UINT, UINT>>{{1, 1}, {2, 2}, {2, 4}, {3, 5}, {4, 3}, {3, 4}, {6, 7}}) {
            SCOPED_TRACE(FormatName(format) + ", " + std::to_string(width) + " × " + std::to_string(height));
            BlockImage image(format, width, height);
            {
                CodecPtr codec = image.Codec();
                std::vector<Color> row(width);
                for (UINT y = 0; y < height; ++y) {
                    for (UINT x = 0; x < width; ++x) {
                        const float v = static_cast<float>(white(x % 4, y % 4));
                        row[x] = Color{{v, v, v, 1}};
                    }
                    codec->EncodeRow(y, 0, row.data());
                }
            }
            for (UINT by = 0; by < image.blockRows; ++by)
                for (UINT bx = 0; bx < image.blocksAcross; ++bx) {
                    Color block[16];
                    if (format == D3DFMT_DXT1) DecodeDxt1Block(image.Block(bx, by), block);
                    else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) DecodeDxt3Block(image.Block(bx, by), block);
                    else DecodeDxt5Block(image.Block(bx, by), block);
                    const UINT columnsInside = std::min(4u, width - bx * 4), rowsInside = std::min(4u, height - by * 4);
                    for (UINT r = 0; r < 4; ++r)
                        for (UINT col = 0; col < 4; ++col) {
                            // A copy may be of a row or column that is itself a copy.
                            UINT fromRow = r, fromColumn = col;
                            while (fromRow >= rowsInside) fromRow = kCopyOf[fromRow];
                            while (fromColumn >= columnsInside) fromColumn = kCopyOf[fromColumn];
                            const float v = static_cast<float>(white(fromColumn, fromRow));
                            EXPECT_TRUE(SameBits(block[r * 4 + col], Color{{v, v, v, 1}}))
                                << "block " << bx << ", " << by << " pixel " << col << ", " << r << ": " << Show(block[r * 4 + col]);
                        }
                }
        }
}

// ---- Premultiplied alpha -----------------------------------------------------------------------

// DXT2 and DXT4 store colour multiplied by alpha, and decode it divided again (to 1 where the
// division would pass it); DXT3 and DXT5 store it straight.
TEST(BlockEncoding, Dxt2AndDxt4StoreColourPremultiplied)
{
    const struct {
        DWORD format;
        Color straight;
        WORD stored;     // the colour endpoint
        Color decoded;
    } cases[] = {
        // 8/15 × 31 = 16.5, 8/15 × 63 = 33.6: 17 and 34, which decode above the alpha: white again.
        {D3DFMT_DXT2, {{1, 1, 1, Unit(8, 15)}}, Code565(17, 34, 17), {{1, 1, 1, Unit(8, 15)}}},
        {D3DFMT_DXT3, {{1, 1, 1, Unit(8, 15)}}, Code565(31, 63, 31), {{1, 1, 1, Unit(8, 15)}}},
        // 0.6 × (1, 0.5, 0): 18.6, 18.9, 0: 19, 19, 0, which decode to 19/31 ÷ 0.6 → 1 and 19/63 ÷ 0.6.
        {D3DFMT_DXT4, {{1, 0.5f, 0, Unit(153, 255)}}, Code565(19, 19, 0),
         {{1, runtime::RoundToSingle(static_cast<double>(Unit(19, 63)) / Unit(153, 255)), 0, Unit(153, 255)}}},
        {D3DFMT_DXT5, {{1, 0.5f, 0, Unit(153, 255)}}, Code565(31, 32, 0), {{1, Unit(32, 63), 0, Unit(153, 255)}}},
        // Alpha 0: the stored colour is black, and decodes to black.
        {D3DFMT_DXT4, {{1, 1, 1, 0}}, Code565(0, 0, 0), {{0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatName(c.format) + " " + Show(c.straight));
        BlockImage image(c.format, 4, 4);
        {
            CodecPtr codec = image.Codec();
            for (UINT y = 0; y < 4; ++y) EncodeUniformRow(*codec, y, 0, c.straight);
        }
        WORD c0, c1;
        std::memcpy(&c0, image.Block(0, 0) + 8, 2);
        std::memcpy(&c1, image.Block(0, 0) + 10, 2);
        EXPECT_EQ(c0, c.stored);
        EXPECT_EQ(c1, c.stored);
        EXPECT_TRUE(SameBits(image.Decoded()[0][2][1], c.decoded)) << Show(image.Decoded()[0][2][1]);
    }
}

// ---- Colour keys -------------------------------------------------------------------------------

// The key is quantised as a 5:6:5 endpoint with the format's alpha steps, and so is each decoded
// pixel before the comparison: a colour interpolated a third of the way from the key's endpoint
// still matches, two thirds of the way it does not.
TEST(BlockColorKeys, PixelsThatQuantiseToTheKeyBecomeTransparentBlack)
{
    // Key bytes 0x80: 0.502 × 31 = 15.6 and × 63 = 31.6, so 16/31 and 32/63; alpha 0x88 in 15 steps: 8/15.
    const struct {
        DWORD format;
        DWORD key;
        Color prepared;
    } cases[] = {
        {D3DFMT_DXT1, 0xFF808080, {{Unit(16, 31), Unit(32, 63), Unit(16, 31), 1}}},
        {D3DFMT_DXT5, 0xFF808080, {{Unit(16, 31), Unit(32, 63), Unit(16, 31), 1}}},
        {D3DFMT_DXT3, 0x88808080, {{Unit(16, 31), Unit(32, 63), Unit(16, 31), Unit(8, 15)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        BlockImage image(c.format, 4, 4);
        BYTE* block = image.Block(0, 0);
        BYTE* color = c.format == D3DFMT_DXT1 ? block : block + 8;
        if (c.format == D3DFMT_DXT3) std::memset(block, 0x88, 8);  // alpha 8/15 everywhere
        if (c.format == D3DFMT_DXT5) block[0] = block[1] = 0xFF;
        // Four colours (c0 > c1): c0 = 17, 33, 17 and c1 = the key's endpoint 16, 32, 16. Row 0 takes
        // index 0 (c0), row 1 index 2 (a third of the way from c0), row 2 index 3 (a third of the
        // way from the key: 16.33 quantises to 16), row 3 index 1 (the key).
        const WORD other = Code565(17, 33, 17), key = Code565(16, 32, 16);
        std::memcpy(color, &other, 2);
        std::memcpy(color + 2, &key, 2);
        const UINT indices = 0x00 | 0xAA << 8 | 0xFF << 16 | 0x55u << 24;
        std::memcpy(color + 4, &indices, 4);
        CodecPtr codec = image.Codec({.colorKey = c.key});
        ASSERT_NE(codec, nullptr);
        EXPECT_TRUE(SameBits(codec->colorKeyColor, c.prepared)) << Show(codec->colorKeyColor);
        CodecPtr plain = image.Codec();
        for (UINT y = 0; y < 4; ++y) {
            std::vector<Color> keyed(4), unkeyed(4);
            codec->DecodeRow(y, 0, keyed.data());
            plain->DecodeRow(y, 0, unkeyed.data());
            const bool matches = y == 3 || y == 2;
            for (UINT x = 0; x < 4; ++x)
                EXPECT_TRUE(SameBits(keyed[x], matches ? Color{} : unkeyed[x])) << "row " << y << ": " << Show(keyed[x]);
        }
    }
}

// ---- Conversions through the driver ------------------------------------------------------------

// 5:6:5 codes as the nearest 8-bit values, rounding half up (no code lies halfway).
std::uint32_t ArgbOf(WORD code)
{
    const UINT red = (code >> 11) * 510 / 31, green = ((code >> 5) & 63) * 510 / 63, blue = (code & 31) * 510 / 31;
    return 0xFF000000u | ((red + 1) / 2) << 16 | ((green + 1) / 2) << 8 | (blue + 1) / 2;
}

// Blocks of one colour each decode into A8R8G8B8 as their 8-bit colour, and those pixels encode
// back into exactly the same blocks: at the sizes of whole blocks, of less than one block, of
// blocks cut at the right and bottom, and at a pitch that is not a whole number of blocks.
TEST(BlockConversions, ToA8R8G8B8AndBack)
{
    const struct {
        UINT width, height, pitch;
    } cases[] = {{8, 8, 0}, {1, 1, 0}, {2, 2, 0}, {3, 5, 0}, {9, 6, 0}, {7, 5, 100}, {6, 9, 0}};
    for (DWORD format : kBlockFormats)
        for (const auto& c : cases) {
            const UINT pitch = c.pitch == 0 ? 0 : LookupPixelFormat(format).bytesPerBlock * 2 + (format == D3DFMT_DXT1 ? 4 : 8);
            SCOPED_TRACE(FormatName(format) + " " + std::to_string(c.width) + " × " + std::to_string(c.height) + ", pitch " +
                         std::to_string(pitch));
            BlockImage blocks(format, c.width, c.height, 1, pitch);
            const auto codeOf = [](UINT bx, UINT by, UINT) { return Code565(3 + bx * 7, 60 - by * 11, 29 - bx * 3 - by); };
            blocks.StoreUniformEverywhere(codeOf);
            Image argb(D3DFMT_A8R8G8B8, c.width, c.height);
            ConversionRegion dest = argb.Region(), source = blocks.Region();
            PixelConverter converter;
            ASSERT_EQ(ConvertRegion(converter, dest, source, ConversionFlags::FilterNone), S_OK);
            for (UINT y = 0; y < c.height; ++y)
                for (UINT x = 0; x < c.width; ++x)
                    ASSERT_EQ(argb.Pixel(x, y), ArgbOf(codeOf(x / 4, y / 4, 0))) << "pixel " << x << ", " << y;
            BlockImage again(format, c.width, c.height, 1, pitch);
            std::fill(again.bytes.begin(), again.bytes.end(), BYTE{0x5A});
            ConversionRegion back = again.Region(), from = argb.Region();
            ASSERT_EQ(ConvertRegion(converter, back, from, ConversionFlags::FilterNone), S_OK);
            for (UINT by = 0; by < blocks.blockRows; ++by)
                for (UINT bx = 0; bx < blocks.blocksAcross; ++bx)
                    EXPECT_EQ(again.BlockBytes(bx, by), blocks.BlockBytes(bx, by)) << "block " << bx << ", " << by;
        }
}

// The same block format at the same size on the block grid is a copy of the stored bytes, whatever
// they are, each side at its own pitch; off the grid the box is converted through colour, and the
// destination's pixels outside its box keep their content.
TEST(BlockConversions, TheSameFormatIsCopiedOnTheGridAndConvertedOffIt)
{
    for (DWORD format : kBlockFormats) {
        SCOPED_TRACE(FormatName(format));
        const UINT blockBytes = LookupPixelFormat(format).bytesPerBlock;
        BlockImage source(format, 12, 8), dest(format, 8, 12, 1, 3 * blockBytes);
        for (std::size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = static_cast<BYTE>(i * 37 + 11);
        dest.StoreUniformEverywhere([](UINT, UINT, UINT) { return kGrey; });
        std::vector<BYTE> expected = dest.bytes;
        for (UINT by = 0; by < 2; ++by)
            std::copy_n(source.Block(1, by), 2 * blockBytes, expected.begin() + (by + 1) * dest.rowPitch);
        ConversionRegion to = dest.Region({0, 4, 8, 12, 0, 1}), from = source.Region({4, 0, 12, 8, 0, 1});
        PixelConverter converter;
        ASSERT_EQ(ConvertRegion(converter, to, from, ConversionFlags::FilterNone | ConversionFlags::Dither), S_OK);
        EXPECT_EQ(dest.bytes, expected);

        source.StoreUniformEverywhere([](UINT, UINT, UINT) { return kOrange; });
        dest.StoreUniformEverywhere([](UINT, UINT, UINT) { return kGrey; });
        to = dest.Region({2, 1, 6, 7, 0, 1});
        from = source.Region({6, 1, 10, 7, 0, 1});
        ASSERT_EQ(ConvertRegion(converter, to, from, ConversionFlags::FilterNone), S_OK);
        const auto pixels = dest.Decoded();
        for (UINT y = 0; y < 12; ++y)
            for (UINT x = 0; x < 8; ++x) {
                const bool inside = 2 <= x && x < 6 && 1 <= y && y < 7;
                ASSERT_TRUE(SameBits(pixels[0][y][x], Color565(inside ? kOrange : kGrey))) << "pixel " << x << ", " << y;
            }
    }
}

// ---- Failures ----------------------------------------------------------------------------------

// A cache, table or buffer that cannot be allocated makes the call return without effect and
// records E_OUTOFMEMORY: block rows whose buffers were had are written, the others are not, and
// destruction frees whatever there is (the leak checker watches). Here every allocation from the
// nth on fails, with three block rows encoded a row of each in turn so that each needs its buffer.
TEST(BlockFailures, WhatCannotBeAllocatedIsNotWritten)
{
    const struct {
        const char* what;
        std::string written;  // the block rows written
    } cases[] = {
        {"the codec", "..."},
        {"the table of block rows", "..."},
        {"block row 0's buffer", "..."},
        {"block row 1's buffer", "X.."},
        {"block row 2's buffer", "XX."},
        {"nothing", "XXX"},
    };
    for (unsigned nth = 1; nth <= std::size(cases); ++nth) {
        const auto& c = cases[nth - 1];
        SCOPED_TRACE(c.what);
        BlockImage image(D3DFMT_DXT5, 8, 12);
        image.StoreUniformEverywhere([](UINT, UINT, UINT) { return kGrey; });
        const std::vector<BYTE> before = image.bytes;
        platform::ResetPlatform();
        platform::FailAt(Call::Allocate, nth, 100);
        CodecPtr codec = image.Codec();
        ASSERT_EQ(codec == nullptr, nth == 1);
        if (codec != nullptr) {
            for (UINT row = 0; row < 4; ++row)
                for (UINT blockRow = 0; blockRow < 3; ++blockRow) EncodeUniformRow(*codec, blockRow * 4 + row, 0, Color565(kOrange));
            EXPECT_EQ(codec->rowFailure, nth < std::size(cases) ? E_OUTOFMEMORY : S_OK);
            codec.reset();
        }
        platform::ResetPlatform();
        std::string written;
        for (UINT by = 0; by < 3; ++by)
            written += std::equal(image.Block(0, by), image.Block(0, by) + 2 * image.blockBytes, &before[by * image.rowPitch]) ? '.' : 'X';
        EXPECT_EQ(written, c.written);
    }
}

// The decode cache that cannot be allocated leaves the row unwritten; a later call that gets it
// decodes as usual, and the first failure stays recorded.
TEST(BlockFailures, ADecodeCacheThatCannotBeAllocatedLeavesTheRowAlone)
{
    BlockImage image(D3DFMT_DXT1, 8, 4);
    image.StoreUniformEverywhere([](UINT, UINT, UINT) { return kOrange; });
    CodecPtr codec = image.Codec();
    platform::ResetPlatform();
    platform::FailAt(Call::Allocate, 1);
    std::vector<Color> row(8, Color{{-1, -1, -1, -1}});
    codec->DecodeRow(0, 0, row.data());
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](const Color& c) { return SameBits(c, Color{{-1, -1, -1, -1}}); }));
    EXPECT_EQ(codec->rowFailure, E_OUTOFMEMORY);
    codec->DecodeRow(1, 0, row.data());
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](const Color& c) { return SameBits(c, Color565(kOrange)); }));
    EXPECT_EQ(codec->rowFailure, E_OUTOFMEMORY);
    platform::ResetPlatform();
}

// Through the driver, a conversion whose block codec cannot make its cache or buffers does not
// succeed, and the block codec writes nothing: a DXT5 destination stays as it was, a DXT5 source is
// left alone.
TEST(BlockFailures, TheDriverDoesNotReportSuccess)
{
    for (const bool blocksAreTheSource : {true, false}) {
        SCOPED_TRACE(blocksAreTheSource ? "DXT5 to A8R8G8B8" : "A8R8G8B8 to DXT5");
        BlockImage blocks(D3DFMT_DXT5, 8, 8);
        blocks.StoreUniformEverywhere([](UINT, UINT, UINT) { return kOrange; });
        Image argb(D3DFMT_A8R8G8B8, 8, 8);
        std::fill(argb.bytes.begin(), argb.bytes.end(), BYTE{0x5A});
        ConversionRegion blockRegion = blocks.Region(), argbRegion = argb.Region();
        const std::vector<BYTE> blocksBefore = blocks.bytes;
        PixelConverter converter;
        platform::ResetPlatform();
        // The two codecs and the same-size row are had; everything after fails.
        platform::FailAt(Call::Allocate, 4, 1000);
        const HRESULT result = blocksAreTheSource ? ConvertRegion(converter, argbRegion, blockRegion, ConversionFlags::FilterNone)
                                                  : ConvertRegion(converter, blockRegion, argbRegion, ConversionFlags::FilterNone);
        platform::ResetPlatform();
        EXPECT_TRUE(FAILED(result)) << std::hex << result;
        EXPECT_EQ(blocks.bytes, blocksBefore);
    }
}

// ---- Regions the codec refuses -----------------------------------------------------------------

// A box outside the image, turned inside out, or so large that its block grid, its cache
// (blocksAcross × 16 colours of 16 bytes), its table of block rows or the address of its farthest
// block would not fit in 32 bits (or in size_t) makes no codec: nothing is allocated with a wrapped
// size. The largest sizes that fit make one (and it allocates nothing until it is used).
TEST(BlockRegions, BoxesOutsideTheImageOrBeyondThirtyTwoBitsAreRefused)
{
    constexpr UINT kMax = 0xFFFFFFFFu;
    const bool narrowSize = sizeof(std::size_t) == 4;
    const struct {
        const char* what;
        DWORD format;
        UINT rowPitch, slicePitch;
        PixelBox imageBox, box;
        bool made;
    } cases[] = {
        {"the box inside the image", D3DFMT_DXT1, 16, 32, {0, 0, 8, 8, 0, 1}, {1, 1, 7, 7, 0, 1}, true},
        {"left of the image", D3DFMT_DXT1, 16, 32, {4, 0, 8, 8, 0, 1}, {3, 0, 8, 8, 0, 1}, false},
        {"past its right edge", D3DFMT_DXT1, 16, 32, {0, 0, 8, 8, 0, 1}, {0, 0, 9, 8, 0, 1}, false},
        {"above it", D3DFMT_DXT5, 32, 64, {0, 4, 8, 8, 0, 1}, {0, 3, 8, 8, 0, 1}, false},
        {"past its bottom edge", D3DFMT_DXT5, 32, 64, {0, 0, 8, 8, 0, 1}, {0, 0, 8, 9, 0, 1}, false},
        {"in front of it", D3DFMT_DXT5, 32, 64, {0, 0, 8, 8, 1, 2}, {0, 0, 8, 8, 0, 2}, false},
        {"past its back", D3DFMT_DXT5, 32, 64, {0, 0, 8, 8, 0, 1}, {0, 0, 8, 8, 0, 2}, false},
        {"inside out", D3DFMT_DXT3, 32, 64, {0, 0, 8, 8, 0, 1}, {5, 0, 4, 8, 0, 1}, false},
        {"a right edge that rounds past 2^32", D3DFMT_DXT1, 16, 32, {0, 0, kMax, 8, 0, 1}, {kMax - 4, 0, kMax - 2, 8, 0, 1}, false},
        {"the last right edge that rounds: its block lies beyond 4 GiB", D3DFMT_DXT1, 16, 32, {0, 0, kMax, 8, 0, 1},
         {kMax - 7, 0, kMax - 3, 8, 0, 1}, !narrowSize},
        {"a bottom edge that rounds past 2^32", D3DFMT_DXT1, 16, 32, {0, 0, 8, kMax, 0, 1}, {0, kMax - 1, 8, kMax, 0, 1}, false},
        {"a cache of 2^32 bytes", D3DFMT_DXT1, 0, 0, {0, 0, 1u << 26, 4, 0, 1}, {0, 0, 1u << 26, 4, 0, 1}, false},
        {"a cache of 2^32 - 256 bytes", D3DFMT_DXT1, 0, 0, {0, 0, (1u << 26) - 4, 4, 0, 1}, {0, 0, (1u << 26) - 4, 4, 0, 1}, true},
        {"a table of 2^28 entries", D3DFMT_DXT1, 8, 8, {0, 0, 4, 1u << 20, 0, 1u << 10}, {0, 0, 4, 1u << 20, 0, 1u << 10},
         false},
        {"a table of 2^40 entries", D3DFMT_DXT1, 8, 8, {0, 0, 4, 1u << 26, 0, 1u << 16}, {0, 0, 4, 1u << 26, 0, 1u << 16},
         false},
        {"a table of 2^28 - 2^10 entries", D3DFMT_DXT1, 8, 8, {0, 0, 4, (1u << 20) - 4, 0, 1u << 10},
         {0, 0, 4, (1u << 20) - 4, 0, 1u << 10}, true},
        {"blocks beyond 4 GiB of the image's start", D3DFMT_DXT5, 0x80000000u, 0, {0, 0, 4, 12, 0, 1}, {0, 8, 4, 12, 0, 1},
         !narrowSize},
        {"slices beyond 4 GiB", D3DFMT_DXT5, 16, 0x60000000u, {0, 0, 4, 4, 0, 4}, {0, 0, 4, 4, 3, 4}, !narrowSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        const ConversionRegion region{nullptr, c.format, c.rowPitch, c.slicePitch, c.imageBox, c.box, 0, 0, 0, 0, nullptr};
        CodecPtr codec(CreateRowCodec(region));
        EXPECT_EQ(codec != nullptr, c.made);
        EXPECT_EQ(platform::CallCount(Call::Allocate), c.made ? 1u : 0u) << "only the codec itself";
    }
    platform::ResetPlatform();
}

// ---- Pinned bytes -------------------------------------------------------------------------------

// A 10 × 7 frame (blocks cut at the right and the bottom) of gradients and noise, with opaque,
// half-transparent and transparent regions, encoded into each block format through the driver,
// without and with dithering inside the blocks, and decoded back: the blocks' bytes and the
// decoded pixels are pinned, on both builds and under every floating-point environment.
class BlockFramesUnder : public testing::TestWithParam<Environment> {};

TEST_P(BlockFramesUnder, EncodedFramesGiveThePinnedBytes)
{
    const struct {
        DWORD format;
        DWORD options;
        std::uint64_t encoded, decoded;
    } cases[] = {
        {D3DFMT_DXT1, 0, 0x19AE091C7823C1BB, 0xCCEE5AC368D991F8},
        {D3DFMT_DXT1, ConversionFlags::Dither, 0x2AADDB13DBB007D3, 0x1D8D668CFB2BEBAF},
        // Error diffusion asks the blocks for the same dithering inside them.
        {D3DFMT_DXT1, ConversionFlags::DiffuseError, 0x2AADDB13DBB007D3, 0x1D8D668CFB2BEBAF},
        {D3DFMT_DXT2, 0, 0xFBD5EB0A7966DA00, 0xF901D57D5E95A0B0},
        {D3DFMT_DXT2, ConversionFlags::Dither, 0x8521C691329B7FB6, 0xD821A325496CE6F5},
        {D3DFMT_DXT3, 0, 0x007CB2AED539E85D, 0xB7BF532C8998C440},
        {D3DFMT_DXT3, ConversionFlags::Dither, 0x86FF1F9E92BC8630, 0x3B56B983714AE4F1},
        {D3DFMT_DXT4, 0, 0xE7D25A64A30E1875, 0xAA0C50EC99C1040A},
        {D3DFMT_DXT4, ConversionFlags::Dither, 0x5335B3F0B4D49B38, 0x0BE0DDE35C1F1721},
        {D3DFMT_DXT5, 0, 0x09A6541E221FE45C, 0x0C9BF669408D1188},
        {D3DFMT_DXT5, ConversionFlags::Dither, 0xC679F4222BBED7FE, 0x1976148C0AD0B690},
    };
    constexpr UINT kWidth = 10, kHeight = 7;
    ScopedEnvironment environment(GetParam());
    for (const auto& c : cases) {
        Image frame(D3DFMT_A8R8G8B8, kWidth, kHeight);
        std::uint32_t state = 2463534242u;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                const UINT alpha = y < 2 ? 255 : y < 4 ? 40 + x * 20 : x < 5 ? 0 : 255;
                const UINT red = x * 25 + (state & 15), green = y * 36 + (state >> 4 & 7), blue = 255 - x * 20 - y * 5;
                frame.SetPixel(x, alpha << 24 | red << 16 | green << 8 | blue, y);
            }
        BlockImage blocks(c.format, kWidth, kHeight);
        Image decoded(D3DFMT_A8R8G8B8, kWidth, kHeight);
        PixelConverter converter;
        ConversionRegion to = blocks.Region(), from = frame.Region();
        ASSERT_EQ(ConvertRegion(converter, to, from, ConversionFlags::FilterNone | c.options), S_OK);
        ConversionRegion back = decoded.Region(), source = blocks.Region();
        ASSERT_EQ(ConvertRegion(converter, back, source, ConversionFlags::FilterNone), S_OK);
        EXPECT_EQ(Fnv1a(blocks.bytes), c.encoded) << FormatName(c.format) << " " << std::hex << c.options << ": 0x" << Fnv1a(blocks.bytes);
        EXPECT_EQ(Fnv1a(decoded.bytes), c.decoded) << FormatName(c.format) << " " << std::hex << c.options << ": 0x" << Fnv1a(decoded.bytes);
    }
    environment.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Environments, BlockFramesUnder, testing::ValuesIn(kEnvironments), EnvironmentTestName);

}  // namespace
}  // namespace codec_test
