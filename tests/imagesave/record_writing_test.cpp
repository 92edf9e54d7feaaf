// What every writer of the file format table takes from a record: the first slice of its box,
// wherever the box starts in the block; a chain with a record whose box has no slice is refused
// before any work.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "imagesave/byte_buffer.h"
#include "imagesave/file_formats.h"
#include "imagesave/save_surface.h"
#include "platform/memory.h"

namespace {

using imagesave::ImageRecord;

// The file `code` writes for the record, through a memory buffer; empty when the save fails.
std::vector<BYTE> Written(const ImageRecord& source, DWORD code, HRESULT expected = S_OK)
{
    ImageRecord record = source;
    imagesave::ByteBuffer* file = nullptr;
    EXPECT_EQ(imagesave::WriteImageRecord(record, &file, code, imagesave::TargetKind::MemoryBuffer), expected);
    imagesave::DestroyImageRecord(record);
    if (file == nullptr) return {};
    const auto* bytes = static_cast<const BYTE*>(file->GetData());
    std::vector<BYTE> copy(bytes, bytes + file->GetSize());
    file->Release();
    return copy;
}

// A record of the writer's own first candidate format, so that it is written without conversion.
struct Volume {
    static constexpr UINT kWidth = 3, kHeight = 2, kDepth = 3;

    explicit Volume(DWORD format)
        : bytesPerPixel(pixelconv::LookupPixelFormat(format).bitsPerPixel / 8), bytes(kWidth * kHeight * kDepth * bytesPerPixel)
    {
        // Each slice differs from the others in every byte; floats stay finite.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(0x3C ^ (i * 7 + i / (bytes.size() / kDepth) * 64));
        record.format = format;
        record.data = bytes.data();
        record.rowPitch = kWidth * bytesPerPixel;
        record.slicePitch = kHeight * record.rowPitch;
    }
    ImageRecord Slices(UINT front, UINT back, BYTE* data)
    {
        ImageRecord boxed = record;
        boxed.data = data;
        boxed.box = {0, 0, kWidth, kHeight, front, back};
        boxed.width = kWidth, boxed.height = kHeight, boxed.depth = back - front;
        return boxed;
    }

    UINT bytesPerPixel;
    std::vector<BYTE> bytes;
    ImageRecord record;
};

TEST(RecordWriting, EveryWriterWritesTheFirstSliceOfTheBox)
{
    UINT count = 0;
    const imagesave::FileFormat* rows = imagesave::FileFormatRows(&count);
    for (UINT i = 0; i < count; ++i) {
        if (rows[i].writer == nullptr) continue;
        SCOPED_TRACE(rows[i].name);
        Volume volume(rows[i].candidates[0]);
        for (UINT front = 0; front < Volume::kDepth; ++front) {
            SCOPED_TRACE(front);
            // The slice on its own, at the start of a block of its own.
            const BYTE* slice = volume.bytes.data() + front * volume.record.slicePitch;
            std::vector<BYTE> alone(slice, slice + volume.record.slicePitch);
            const std::vector<BYTE> expected = Written(volume.Slices(0, 1, alone.data()), rows[i].code);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(Written(volume.Slices(front, Volume::kDepth, volume.bytes.data()), rows[i].code), expected);
        }
    }
}

// Refused before any work (no byte of them is read): a box without a slice, in the writer's own
// format and in one that would be converted first, and boxes whose rows a writer could not address.
TEST(RecordWriting, RecordsWithoutASliceOrThatCannotBeAddressedAreRefused)
{
    constexpr std::uintptr_t kTop = ~std::uintptr_t{0};
    UINT count = 0;
    const imagesave::FileFormat* rows = imagesave::FileFormatRows(&count);
    for (UINT i = 0; i < count; ++i) {
        if (rows[i].writer == nullptr) continue;
        SCOPED_TRACE(rows[i].name);
        const DWORD own = rows[i].candidates[0];
        for (DWORD format : {own, DWORD{D3DFMT_DXT1}}) {
            Volume volume(format);
            EXPECT_TRUE(Written(volume.Slices(2, 2, volume.bytes.data()), rows[i].code, D3DERR_INVALIDCALL).empty());
        }
        // A row that would wrap past the top of the address space, and (on the 32-bit build) a slice
        // 4 GiB from the data.
        Volume volume(own);
        ImageRecord wrapping = volume.Slices(0, 1, reinterpret_cast<BYTE*>(kTop - volume.record.rowPitch + 1));
        EXPECT_TRUE(Written(wrapping, rows[i].code, D3DERR_INVALIDCALL).empty());
        // The same faults in a later level or face: the conversion reads every record of the chain
        // and the DDS writer writes them all.
        for (bool asFace : {false, true}) {
            SCOPED_TRACE(asFace ? "face" : "level");
            Volume later(own);
            ImageRecord chain = volume.Slices(0, 1, volume.bytes.data());
            // Owned by the chain, as the save front end's records are: Written destroys it.
            auto* next = new (AllocateMemory(sizeof(ImageRecord))) ImageRecord(later.Slices(1, 1, later.bytes.data()));
            (asFace ? chain.nextFace : chain.nextLevel) = next;
            EXPECT_TRUE(Written(chain, rows[i].code, D3DERR_INVALIDCALL).empty());
        }
        if (sizeof(std::size_t) == 4) {
            ImageRecord far = volume.Slices(0x10000, 0x10001, volume.bytes.data());
            far.slicePitch = 0x10000;
            EXPECT_TRUE(Written(far, rows[i].code, D3DERR_INVALIDCALL).empty());
        }
    }
}

}  // namespace
