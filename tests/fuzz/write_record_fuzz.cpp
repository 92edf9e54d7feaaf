// WriteImageRecord into a memory stream for every row of the file format table (so that a writer
// added later is fuzzed with the others) and for codes that name none, with fuzzer-built record
// chains: formats, sizes, boxes, pitches and palettes per record, linked as levels and faces, each
// record's pixels in memory of exactly the bytes its box claims.
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "claimed_memory.h"
#include "imagesave/byte_buffer.h"
#include "imagesave/file_formats.h"
#include "imagesave/save_surface.h"
#include "platform/memory.h"

namespace {

using namespace fuzzcases;
using imagesave::ImageRecord;

constexpr UINT kMostRecords = 4;

// A row of the table by the byte's value, or for one value in every count + 1 the word that follows.
DWORD FileFormatFrom(Reader& in)
{
    UINT count = 0;
    const imagesave::FileFormat* rows = imagesave::FileFormatRows(&count);
    const UINT row = in.Byte() % (count + 1);
    return row < count ? rows[row].code : in.Word();
}

ImageRecord* NewRecord()
{
    void* memory = AllocateMemory(sizeof(ImageRecord));
    if (memory == nullptr) std::abort();
    return new (memory) ImageRecord;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    const DWORD fileFormat = FileFormatFrom(in);
    const UINT count = 1 + in.UpTo(kMostRecords - 1);
    Side sides[kMostRecords];
    std::uint8_t links[kMostRecords];  // bit 0: the record starts a new face, else it is the next level
    for (UINT i = 0; i < count; ++i) {
        sides[i].Read(in);
        // The claim is of the box FillImageRecord leaves: its origin on the element grid.
        pixelconv::PixelBox& box = sides[i].box;
        box.left -= box.left % sides[i].Info().blockWidth;
        box.top -= box.top % sides[i].Info().blockHeight;
        links[i] = in.Byte();
    }
    ClaimedMemory memory[kMostRecords];
    for (UINT i = 0; i < count; ++i)
        if (!memory[i].Allocate(sides[i])) return 0;
    const Palette palette(in, 0);
    for (UINT i = 0; i < count; ++i) memory[i].Fill(in, static_cast<std::uint8_t>(1 + i));

    // The first record is the caller's; the others hang from it, owned by the chain.
    ImageRecord first;
    ImageRecord* face = &first;
    ImageRecord* level = &first;
    for (UINT i = 0; i < count; ++i) {
        ImageRecord* record = &first;
        if (i != 0) {
            record = NewRecord();
            if (links[i] & 1)
                face = face->nextFace = level = record;
            else
                level = level->nextLevel = record;
        }
        imagesave::FillImageRecord(*record, memory[i].Region(sides[i], sides[i].palette != Side::NoPalette ? palette.entries : nullptr));
    }

    imagesave::ByteBuffer* file = nullptr;
    const HRESULT result = imagesave::WriteImageRecord(first, &file, fileFormat, imagesave::TargetKind::MemoryBuffer);
    if (SUCCEEDED(result) != (file != nullptr)) std::abort();
    if (file != nullptr) file->Release();
    imagesave::DestroyImageRecord(first);
    return 0;
}
