// Conversion before writing: every record of a chain converted in walk order into a packed block it
// then owns, sizes that do not fit 32 bits refused before any allocation, and the records already
// converted kept when a later one fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imagesave/record_conversion.h"
#include "platform/memory.h"
#include "platform/testing.h"

namespace {

using imagesave::ConvertRecordChain;
using imagesave::ImageRecord;
using platform::Call;

// A16B16G16R16 channels of whole 8-bit steps (k × 257), which an 8-bit channel keeps exactly.
std::uint64_t Wide(BYTE red, BYTE green, BYTE blue, BYTE alpha)
{
    return std::uint64_t{alpha * 257u} << 48 | std::uint64_t{blue * 257u} << 32 | std::uint64_t{green * 257u} << 16 |
           red * 257u;
}

// An A16B16G16R16 record of width × height × depth in a larger block (so that the box and the
// pitches matter), pixel (x, y, z) holding red x, green y, blue z, alpha 255 - x. The block is owned
// by the record or by the test.
ImageRecord* MakeRecord(UINT width, UINT height, UINT depth, bool ownsData, std::vector<BYTE>* borrowed)
{
    const UINT rowPitch = (width + 2) * 8 + 4, slicePitch = rowPitch * (height + 1);
    const std::size_t bytes = std::size_t{slicePitch} * (depth + 1);
    BYTE* data = static_cast<BYTE*>(ownsData ? AllocateMemory(bytes) : (borrowed->resize(bytes), borrowed->data()));
    std::memset(data, 0xEE, bytes);
    const imagesave::PixelBox box{1, 1, width + 1, height + 1, 1, depth + 1};
    for (UINT z = 0; z < depth; ++z)
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const std::uint64_t pixel = Wide(BYTE(x), BYTE(y), BYTE(z), BYTE(255 - x));
                std::memcpy(data + (z + 1) * slicePitch + (y + 1) * rowPitch + (x + 1) * 8, &pixel, 8);
            }
    auto* record = new (AllocateMemory(sizeof(ImageRecord))) ImageRecord;
    *record = {D3DFMT_A16B16G16R16, data, nullptr, width, height, depth, box, rowPitch, slicePitch, ownsData ? 1u : 0u};
    return record;
}

// The record holds its pixels in A8R8G8B8, packed from (0, 0, 0), in a block it owns.
void ExpectConverted(const ImageRecord& record)
{
    EXPECT_EQ(record.format, static_cast<DWORD>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(record.ownsData, 1u);
    EXPECT_EQ(record.rowPitch, record.width * 4);
    EXPECT_EQ(record.slicePitch, record.width * 4 * record.height);
    const imagesave::PixelBox packed{0, 0, record.width, record.height, 0, record.depth};
    EXPECT_EQ(std::memcmp(&record.box, &packed, sizeof packed), 0);
    for (UINT z = 0; z < record.depth; ++z)
        for (UINT y = 0; y < record.height; ++y)
            for (UINT x = 0; x < record.width; ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, record.data + z * record.slicePitch + y * record.rowPitch + x * 4, 4);
                EXPECT_EQ(pixel, (255 - x) << 24 | x << 16 | y << 8 | z) << x << ", " << y << ", " << z;
            }
}

// Two faces of two levels each, the first face's first level a volume; the records of the first
// face own their blocks, those of the second borrow theirs.
class RecordChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        first_ = MakeRecord(5, 3, 2, true, nullptr);
        first_->nextLevel = MakeRecord(2, 1, 1, true, nullptr);
        first_->nextFace = MakeRecord(4, 2, 1, false, &borrowed_[0]);
        first_->nextFace->nextLevel = MakeRecord(2, 1, 1, false, &borrowed_[1]);
    }
    void TearDown() override
    {
        imagesave::DestroyImageRecord(*first_);
        FreeMemory(first_);
        platform::ResetPlatform();
    }

    // In walk order: faces outer, levels inner.
    std::vector<const ImageRecord*> Walk() const
    {
        return {first_, first_->nextLevel, first_->nextFace, first_->nextFace->nextLevel};
    }

    // Allocations that converting one record takes, counted on a record of its own.
    static unsigned AllocationsPerRecord()
    {
        ImageRecord* record = MakeRecord(2, 2, 1, true, nullptr);
        platform::ResetPlatform();
        EXPECT_EQ(ConvertRecordChain(*record, D3DFMT_A8R8G8B8), S_OK);
        const unsigned allocations = platform::CallCount(Call::Allocate);
        imagesave::DestroyImageRecord(*record);
        FreeMemory(record);
        platform::ResetPlatform();
        return allocations;
    }

    std::vector<BYTE> borrowed_[2];
    ImageRecord* first_ = nullptr;
};

TEST_F(RecordChain, EveryRecordIsConvertedIntoABlockItOwns)
{
    ASSERT_EQ(ConvertRecordChain(*first_, D3DFMT_A8R8G8B8), S_OK);
    for (const ImageRecord* record : Walk()) ExpectConverted(*record);
    // The borrowed blocks are left as they were; the owned ones went (the leak check would say).
    EXPECT_EQ(borrowed_[0][0], 0xEE);
}

// The records before the failing one, in walk order, keep their new pixels; the failing one and
// those after it are untouched. Everything goes with the chain.
TEST_F(RecordChain, ARecordThatCannotGetItsBlockEndsTheWalk)
{
    const unsigned perRecord = AllocationsPerRecord();
    for (unsigned converted : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(converted) + " converted");
        TearDown();
        SetUp();
        platform::FailAt(Call::Allocate, converted * perRecord + 1);
        EXPECT_EQ(ConvertRecordChain(*first_, D3DFMT_A8R8G8B8), E_OUTOFMEMORY);
        const std::vector<const ImageRecord*> walk = Walk();
        for (unsigned i = 0; i < walk.size(); ++i) {
            if (i < converted) {
                ExpectConverted(*walk[i]);
            } else {
                EXPECT_EQ(walk[i]->format, static_cast<DWORD>(D3DFMT_A16B16G16R16)) << i;
            }
        }
    }
}

// The driver's failure comes back as it is, and the new block goes: a depth format has no codec.
TEST_F(RecordChain, TheDriversFailureIsTheResult)
{
    EXPECT_EQ(ConvertRecordChain(*first_, D3DFMT_D24S8), E_FAIL);
    EXPECT_EQ(first_->format, static_cast<DWORD>(D3DFMT_A16B16G16R16));
    EXPECT_EQ(first_->box.left, 1u);
}

// A block of height × depth × width × bytes per pixel beyond 32 bits, which the 32-bit build would
// wrap to a small size, is refused before anything is allocated.
TEST(RecordConversion, ABlockBeyond32BitsIsRefused)
{
    const struct {
        UINT width, height, depth;
    } cases[] = {{65536, 65536, 1}, {0x40000000, 1, 1}, {1, 65536, 65536}, {0x4000, 0x4000, 0x4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " + std::to_string(c.depth));
        platform::ResetPlatform();
        BYTE never[8] = {};
        ImageRecord record{D3DFMT_A16B16G16R16, never, nullptr, c.width, c.height, c.depth,
                           {0, 0, c.width, c.height, 0, c.depth}, 8, 8};
        EXPECT_EQ(ConvertRecordChain(record, D3DFMT_A8R8G8B8), E_OUTOFMEMORY);
        EXPECT_EQ(platform::CallCount(Call::Allocate), 0u);
        EXPECT_EQ(record.data, never);
        EXPECT_EQ(record.format, static_cast<DWORD>(D3DFMT_A16B16G16R16));
    }
}

}  // namespace
