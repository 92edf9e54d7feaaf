// The DDS writer byte for byte: the header and pixel-format block of every format it takes (checked
// against a table of its own here), rows of pixels, pairs and blocks packed from a box, mipmap
// chains and cube maps, the refusals of chains that are not one texture and of sizes past 32 bits,
// and every failure path of a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagesave/bmp_fixtures.h"
#include "imagesave/writers/dds_writer.h"
#include "platform/d3d_formats.h"
#include "support/temporary_directory.h"
#include "imagesave/writer_fixtures.h"

namespace {

using imagesave::ImageRecord;
using imagesave::WriteDds;
using imagesave::testing::Field;
using imagesave::testing::SampleImage;
using imagesave::testing::SaveRecord;
using imagesave::testing::WriteWith;

constexpr DWORD kDds = 4;
constexpr std::size_t kHeader = 128;

// Pixel-format flags and the block a reader expects for each format.
constexpr DWORD kAlphaPixels = 0x1, kAlpha = 0x2, kFourCC = 0x4, kPal8 = 0x20, kRgb = 0x40, kLum = 0x20000,
                kBumpLum = 0x40000, kBumpDuDv = 0x80000;

struct ExpectedFormat {
    D3DFORMAT format;
    DWORD flags;
    DWORD fourCC;
    DWORD bits;
    DWORD red, green, blue, alpha;
};

constexpr ExpectedFormat Coded(D3DFORMAT format) { return {format, kFourCC, format, 0, 0, 0, 0, 0}; }

const ExpectedFormat kExpected[] = {
    {D3DFMT_R8G8B8, kRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8R8G8B8, kRgb | kAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, kRgb, 0, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_X1R5G5B5, kRgb, 0, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, kRgb | kAlphaPixels, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_A4R4G4B4, kRgb | kAlphaPixels, 0, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_R3G3B2, kRgb, 0, 8, 0xE0, 0x1C, 0x3, 0},
    {D3DFMT_A8, kAlpha, 0, 8, 0, 0, 0, 0xFF},
    {D3DFMT_A8R3G3B2, kRgb | kAlphaPixels, 0, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {D3DFMT_X4R4G4B4, kRgb, 0, 16, 0xF00, 0xF0, 0xF, 0},
    {D3DFMT_A2B10G10R10, kRgb | kAlphaPixels, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {D3DFMT_A8B8G8R8, kRgb | kAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, kRgb, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_G16R16, kRgb, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_A2R10G10B10, kRgb | kAlphaPixels, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {D3DFMT_A8P8, kPal8 | kAlphaPixels, 0, 16, 0, 0, 0, 0xFF00},
    {D3DFMT_P8, kPal8, 0, 8, 0, 0, 0, 0},
    {D3DFMT_L8, kLum, 0, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8L8, kLum | kAlphaPixels, 0, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_A4L4, kLum | kAlphaPixels, 0, 8, 0xF, 0, 0, 0xF0},
    {D3DFMT_L16, kLum, 0, 16, 0xFFFF, 0, 0, 0},
    {D3DFMT_V8U8, kBumpDuDv, 0, 16, 0xFF, 0xFF00, 0, 0},                          // U, V
    {D3DFMT_L6V5U5, kBumpLum, 0, 16, 0x1F, 0x3E0, 0xFC00, 0},                     // U, V, luminance
    {D3DFMT_X8L8V8U8, kBumpLum, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_Q8W8V8U8, kBumpDuDv, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},      // U, V, W, Q
    {D3DFMT_V16U16, kBumpDuDv, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_A2W10V10U10, kBumpDuDv | kAlphaPixels, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    Coded(D3DFMT_UYVY), Coded(D3DFMT_R8G8_B8G8), Coded(D3DFMT_YUY2), Coded(D3DFMT_G8R8_G8B8),
    Coded(D3DFMT_DXT1), Coded(D3DFMT_DXT2), Coded(D3DFMT_DXT3), Coded(D3DFMT_DXT4), Coded(D3DFMT_DXT5),
    Coded(D3DFMT_D16_LOCKABLE), Coded(D3DFMT_D32F_LOCKABLE), Coded(D3DFMT_A16B16G16R16),
    Coded(D3DFMT_Q16W16V16U16), Coded(D3DFMT_R16F), Coded(D3DFMT_G16R16F), Coded(D3DFMT_A16B16G16R16F),
    Coded(D3DFMT_R32F), Coded(D3DFMT_G32R32F), Coded(D3DFMT_A32B32G32R32F), Coded(D3DFMT_CxV8U8),
};

class DdsWriter : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
};

bool IsPalette(DWORD format) { return format == D3DFMT_P8 || format == D3DFMT_A8P8; }

// The rows of elements that cover the record's box, packed: what the file holds for one level.
std::vector<BYTE> PackedElements(const ImageRecord& record)
{
    const FormatStorage& layout = *FindFormatStorage(record.format);
    const UINT rowBytes = (record.width + layout.blockWidth - 1) / layout.blockWidth * layout.bytesPerBlock;
    const UINT rows = (record.height + layout.blockHeight - 1) / layout.blockHeight;
    std::vector<BYTE> bytes;
    for (UINT row = 0; row < rows; ++row) {
        const BYTE* from = record.data + (record.box.top / layout.blockHeight + row) * record.rowPitch +
                           record.box.left / layout.blockWidth * layout.bytesPerBlock;
        bytes.insert(bytes.end(), from, from + rowBytes);
    }
    return bytes;
}

// The header fields a file of one face of `levels` levels of `top` must hold.
void ExpectHeader(const std::vector<BYTE>& file, const ImageRecord& top, const ExpectedFormat& format, UINT levels,
                  DWORD caps2)
{
    ASSERT_GE(file.size(), kHeader);
    const FormatStorage& layout = *FindFormatStorage(top.format);
    const bool blocks = layout.blockHeight == 4;
    const UINT rowBytes = (top.width + layout.blockWidth - 1) / layout.blockWidth * layout.bytesPerBlock;
    const UINT rows = (top.height + layout.blockHeight - 1) / layout.blockHeight;
    EXPECT_EQ(Field(file, 0, 4), 0x20534444u);  // "DDS "
    EXPECT_EQ(Field(file, 4, 4), 124u);
    EXPECT_EQ(Field(file, 8, 4), 0x1007u | (blocks ? 0x80000u : 0x8u) | (levels > 1 ? 0x20000u : 0u));
    EXPECT_EQ(Field(file, 12, 4), top.height);
    EXPECT_EQ(Field(file, 16, 4), top.width);
    EXPECT_EQ(Field(file, 20, 4), blocks ? rowBytes * rows : rowBytes) << "pitch or linear size";
    EXPECT_EQ(Field(file, 24, 4), 0u) << "depth";
    EXPECT_EQ(Field(file, 28, 4), levels > 1 ? levels : 0u) << "mipmap count";
    for (std::size_t at = 32; at < 76; ++at) EXPECT_EQ(file[at], 0) << "reserved byte " << at;
    EXPECT_EQ(Field(file, 76, 4), 32u);
    EXPECT_EQ(Field(file, 80, 4), format.flags);
    EXPECT_EQ(Field(file, 84, 4), format.fourCC);
    EXPECT_EQ(Field(file, 88, 4), format.bits);
    EXPECT_EQ(Field(file, 92, 4), format.red);
    EXPECT_EQ(Field(file, 96, 4), format.green);
    EXPECT_EQ(Field(file, 100, 4), format.blue);
    EXPECT_EQ(Field(file, 104, 4), format.alpha);
    const DWORD complex = levels > 1 || caps2 != 0 ? 0x8u : 0u;
    EXPECT_EQ(Field(file, 108, 4), 0x1000u | complex | (levels > 1 ? 0x400000u : 0u)) << "caps";
    EXPECT_EQ(Field(file, 112, 4), caps2);
    for (std::size_t at = 116; at < kHeader; ++at) EXPECT_EQ(file[at], 0) << "reserved byte " << at;
}

// Every format of the DDS list: 7 × 5 pixels from column 2 (1 for blocks and pairs, whose box
// starts on their grid), row 1 of a wider block, so that pitch, odd widths and partial blocks
// show; the palette formats followed by their 256 entries.
TEST_F(DdsWriter, EveryFormatHasTheHeaderReadersExpectAndItsElementsPacked)
{
    const DWORD* candidates = imagesave::CandidateList(kDds);
    std::size_t listed = 0;
    while (candidates[listed] != 0) ++listed;
    ASSERT_EQ(listed, std::size(kExpected));
    for (const ExpectedFormat& format : kExpected) {
        SCOPED_TRACE(FindFormatStorage(format.format)->name);
        EXPECT_NE(std::find(candidates, candidates + listed, static_cast<DWORD>(format.format)), candidates + listed);
        const FormatStorage& layout = *FindFormatStorage(format.format);
        SampleImage image(format.format, 12, 12);
        const UINT left = layout.blockWidth == 1 ? 2 : layout.blockWidth, top = layout.blockHeight;
        image.record.box = {left, top, left + 7, top + 5, 0, 1};
        image.record.width = 7;
        image.record.height = 5;
        if (IsPalette(format.format)) image.record.palette = image.palette;
        const std::vector<BYTE> file = WriteWith(WriteDds, image.record);
        ExpectHeader(file, image.record, format, 1, 0);

        std::vector<BYTE> expected(file.begin(), file.begin() + std::min(file.size(), kHeader));
        if (IsPalette(format.format)) {
            const auto* entries = reinterpret_cast<const BYTE*>(image.palette);
            expected.insert(expected.end(), entries, entries + 1024);
        }
        const std::vector<BYTE> elements = PackedElements(image.record);
        expected.insert(expected.end(), elements.begin(), elements.end());
        EXPECT_TRUE(file == expected);
    }
}

// Records that own their packed bytes, for chains made by hand.
struct Level {
    Level(D3DFORMAT format, UINT width, UINT height, BYTE seed)
    {
        const FormatStorage& layout = *FindFormatStorage(format);
        record.format = format;
        record.width = width, record.height = height, record.depth = 1;
        record.box = {0, 0, width, height, 0, 1};
        record.rowPitch = (width + layout.blockWidth - 1) / layout.blockWidth * layout.bytesPerBlock;
        const UINT rows = (height + layout.blockHeight - 1) / layout.blockHeight;
        bytes.resize(std::size_t{record.rowPitch} * rows);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(seed + i * 3);
        record.data = bytes.data();
        record.slicePitch = static_cast<UINT>(bytes.size());
    }
    std::vector<BYTE> bytes;
    ImageRecord record;
};

// A chain of `faces` faces of levels halving from width × height to `levels` levels; the links
// are borrowed from the levels, which the chain owns.
struct Chain {
    Chain(D3DFORMAT format, UINT width, UINT height, UINT levels, UINT faces)
    {
        for (UINT face = 0; face < faces; ++face)
            for (UINT level = 0; level < levels; ++level)
                Add(format, std::max(width >> level, 1u), std::max(height >> level, 1u), face, level);
    }
    void Add(D3DFORMAT format, UINT width, UINT height, UINT face, UINT level)
    {
        owned.push_back(std::make_unique<Level>(format, width, height, static_cast<BYTE>(face * 40 + level * 7)));
        ImageRecord* record = &owned.back()->record;
        if (level == 0) {
            if (!faces.empty()) faces.back()->nextFace = record;
            faces.push_back(record);
        } else {
            last->nextLevel = record;
        }
        last = record;
    }
    ~Chain()
    {
        for (auto& level : owned) level->record.nextLevel = level->record.nextFace = nullptr;
    }
    std::vector<BYTE> Data() const
    {
        std::vector<BYTE> bytes;
        for (const auto& level : owned) bytes.insert(bytes.end(), level->bytes.begin(), level->bytes.end());
        return bytes;
    }
    const ImageRecord& First() const { return owned.front()->record; }

    std::vector<std::unique_ptr<Level>> owned;  // faces outer, levels inner: the file's order
    std::vector<ImageRecord*> faces;
    ImageRecord* last = nullptr;
};

const ExpectedFormat& ExpectedOf(D3DFORMAT format)
{
    return *std::find_if(std::begin(kExpected), std::end(kExpected), [&](const ExpectedFormat& e) { return e.format == format; });
}

// Mipmap chains down to 1 × 1, of a cube map and of plain textures: the counts and caps in the
// header, each face's levels after the header in chain order, and nothing else.
TEST_F(DdsWriter, MipmapChainsAndCubeMapsAreStoredFaceByFaceLevelByLevel)
{
    struct Case {
        D3DFORMAT format;
        UINT width, height, levels, faces;
        DWORD caps2;
        std::size_t dataBytes;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 8, 4, 4, 1, 0, 4 * (32 + 8 + 2 + 1)},
        {D3DFMT_DXT1, 8, 8, 4, 1, 0, 8 * (4 + 1 + 1 + 1)},           // 2 × 2 and 1 × 1 levels take a block
        {D3DFMT_DXT5, 8, 8, 3, 6, 0xFE00, 6 * 16 * (4 + 1 + 1)},     // all six faces
        {D3DFMT_YUY2, 5, 5, 3, 6, 0xFE00, 6 * 4 * (3 * 5 + 1 * 2 + 1)},
        {D3DFMT_R5G6B5, 4, 4, 1, 2, 0x0E00, 2 * 2 * 16},             // +X and −X only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(FindFormatStorage(c.format)->name) + " " + std::to_string(c.faces) + " faces");
        const Chain chain(c.format, c.width, c.height, c.levels, c.faces);
        const std::vector<BYTE> file = WriteWith(WriteDds, chain.First());
        ExpectHeader(file, chain.First(), ExpectedOf(c.format), c.levels, c.caps2);
        ASSERT_EQ(file.size(), kHeader + c.dataBytes);
        EXPECT_TRUE(std::vector<BYTE>(file.begin() + kHeader, file.end()) == chain.Data());
    }
}

// Chains that are not one texture, and sizes that the file's 32-bit fields cannot hold, are refused
// before anything is written.
TEST_F(DdsWriter, ChainsThatAreNotOneTextureAreRefusedBeforeAnyWrite)
{
    struct Case {
        const char* what;
        void (*spoil)(Chain&);
    } cases[] = {
        {"a level larger than its parent", [](Chain& c) { c.faces[0]->nextLevel->width = 16; }},
        {"a level the size of its parent", [](Chain& c) { c.faces[0]->nextLevel->height = 8; }},
        {"a level smaller than half", [](Chain& c) { c.faces[0]->nextLevel->width = 2; }},
        {"a level after 1 x 1", [](Chain& c) { c.Add(D3DFMT_A8R8G8B8, 1, 1, 5, 4); }},
        {"a level of another format", [](Chain& c) { c.faces[1]->nextLevel->format = D3DFMT_X8R8G8B8; }},
        {"a face of another format", [](Chain& c) { c.faces[2]->format = D3DFMT_X8R8G8B8; }},
        {"a face of another size", [](Chain& c) { c.faces[3]->width = 4, c.faces[3]->height = 4; }},
        {"a face with fewer levels", [](Chain& c) { c.faces[4]->nextLevel->nextLevel->nextLevel = nullptr; }},
        {"a seventh face", [](Chain& c) { c.Add(D3DFMT_A8R8G8B8, 8, 8, 6, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain(D3DFMT_A8R8G8B8, 8, 8, 4, 6);
        ASSERT_FALSE(WriteWith(WriteDds, chain.First()).empty());
        c.spoil(chain);
        EXPECT_TRUE(WriteWith(WriteDds, chain.First(), D3DERR_INVALIDCALL).empty());
    }
    const Chain oblong(D3DFMT_A8R8G8B8, 8, 4, 2, 2);
    EXPECT_TRUE(WriteWith(WriteDds, oblong.First(), D3DERR_INVALIDCALL).empty()) << "cube faces are square";
    SampleImage palette(D3DFMT_P8, 4, 4);
    palette.record.palette = nullptr;
    EXPECT_TRUE(WriteWith(WriteDds, palette.record, D3DERR_INVALIDCALL).empty()) << "P8 without a palette";
    for (DWORD other : {static_cast<DWORD>(D3DFMT_D24S8), MakeFourCC('A', 'L', '1', '6'), DWORD{0}}) {
        SampleImage image(D3DFMT_A8R8G8B8, 2, 2);
        image.record.format = other;
        EXPECT_TRUE(WriteWith(WriteDds, image.record, E_FAIL).empty()) << "format " << other;
    }
}

// One refusal per size product: a row, a level and the whole file past 32 bits, and (where
// addresses are 32-bit) rows that would lie beyond the address space. The pixels are never read.
TEST_F(DdsWriter, SizesPast32BitsAreRefusedBeforeAnyWrite)
{
    BYTE pixel[16] = {};
    auto record = [&](D3DFORMAT format, UINT width, UINT height) {
        ImageRecord r;
        r.format = format;
        r.data = pixel;
        r.width = width, r.height = height, r.depth = 1;
        r.box = {0, 0, width, height, 0, 1};
        r.rowPitch = 16;
        return r;
    };
    SCOPED_TRACE("a row of 2^32 bytes");
    EXPECT_TRUE(WriteWith(WriteDds, record(D3DFMT_A32B32G32R32F, 1u << 28, 1), D3DERR_INVALIDCALL).empty());
    SCOPED_TRACE("a level of 2^32 bytes");
    EXPECT_TRUE(WriteWith(WriteDds, record(D3DFMT_A8R8G8B8, 32768, 32768), D3DERR_INVALIDCALL).empty());
    SCOPED_TRACE("a block level of 2^32 bytes");
    EXPECT_TRUE(WriteWith(WriteDds, record(D3DFMT_DXT5, 65536, 65536), D3DERR_INVALIDCALL).empty());
    {
        SCOPED_TRACE("a file past 2^32 bytes: a top level just within, and its second level");
        ImageRecord top = record(D3DFMT_A8R8G8B8, 32767, 32768);
        ImageRecord second = record(D3DFMT_A8R8G8B8, 16383, 16384);
        top.nextLevel = &second;
        EXPECT_TRUE(WriteWith(WriteDds, top, D3DERR_INVALIDCALL).empty());
        top.nextLevel = nullptr;
    }
    if (sizeof(void*) == 4) {
        SCOPED_TRACE("rows beyond the address space");
        ImageRecord far = record(D3DFMT_A8R8G8B8, 1, 3);
        far.rowPitch = 0x80000000u;
        EXPECT_TRUE(WriteWith(WriteDds, far, D3DERR_INVALIDCALL).empty());
    }
}

// A save takes every format of the list as it is; a format outside it (A16L16, the library's own)
// is converted to the one that loses least, A16B16G16R16.
TEST_F(DdsWriter, ASaveWritesTheRecordsOwnFormatOrTheNearest)
{
    const testsupport::TemporaryDirectory directory;
    const std::string path = directory.PathOf("image.dds");
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_DXT3, D3DFMT_UYVY, D3DFMT_V16U16}) {
        const SampleImage image(format, 8, 4);
        ASSERT_EQ(SaveRecord(image.record, kDds, path), S_OK);
        const std::vector<BYTE> file = testsupport::ReadBytes(path);
        ExpectHeader(file, image.record, ExpectedOf(format), 1, 0);
        EXPECT_TRUE(std::vector<BYTE>(file.begin() + kHeader, file.end()) == PackedElements(image.record));
    }
    const SampleImage wide(kLibraryFormatA16L16, 3, 2);
    ASSERT_EQ(SaveRecord(wide.record, kDds, path), S_OK);
    const std::vector<BYTE> file = testsupport::ReadBytes(path);
    ASSERT_EQ(file.size(), kHeader + 3 * 2 * 8);
    EXPECT_EQ(Field(file, 84, 4), static_cast<DWORD>(D3DFMT_A16B16G16R16));
}

// Several 65,536-byte pieces, written row by row (a pitch wider than the rows: pixels, blocks, and
// after a conversion), and in one write (rows back to back).
TEST_F(DdsWriter, EveryFailureOfASaveKeepsThePreviousFile)
{
    for (const auto& [format, side] : {std::pair{D3DFMT_X8R8G8B8, 300u}, {D3DFMT_DXT1, 600u}, {kLibraryFormatA16L16, 200u}}) {
        SCOPED_TRACE(FindFormatStorage(format)->name);
        const SampleImage image(format, side, side);
        imagesave::testing::ExpectFailuresKeepThePreviousFile(image.record, kDds);
    }
    SCOPED_TRACE("rows back to back");
    const Level packed(D3DFMT_A8R8G8B8, 300, 300, 9);
    imagesave::testing::ExpectFailuresKeepThePreviousFile(packed.record, kDds);
}

}  // namespace
