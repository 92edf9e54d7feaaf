// The table of file formats: the candidate lists and the writer of each code, the BMP and DDS lists
// drawn from their writers' own tables.
#include "imagesave/file_formats.h"

#include "imagesave/writers/bmp_layouts.h"
#include "imagesave/writers/bmp_writer.h"
#include "imagesave/writers/dds_pixel_formats.h"
#include "imagesave/writers/dds_writer.h"
#include "imagesave/writers/hdr_writer.h"
#include "imagesave/writers/linked_writers.h"
#include "imagesave/writers/pfm_writer.h"
#include "imagesave/writers/tga_writer.h"
#include "platform/d3d9.h"
#include "runtime/freestanding.h"

namespace imagesave {
namespace {

constexpr DWORD kJpgCandidates[] = {D3DFMT_X8R8G8B8, 0};
constexpr DWORD kTgaCandidates[] = {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, 0};
constexpr DWORD kPngCandidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16, 0};
constexpr DWORD kFloatCandidates[] = {D3DFMT_A32B32G32R32F, 0};

// The BMP and DDS writers' own tables give their candidate lists.
constexpr const DWORD* kBmpCandidates = bmp::kCandidates.formats;
constexpr const DWORD* kDdsCandidates = dds::kCandidates.formats;

constexpr FileFormat kFileFormats[] = {
    // code                                   name   candidates        writer     chain  presence
    {static_cast<DWORD>(ImageFileFormat::Bmp), "Bmp", kBmpCandidates,   WriteBmp,  false},
    {static_cast<DWORD>(ImageFileFormat::Jpg), "Jpg", kJpgCandidates,   WriteJpeg, false, LinkedWritersPresence},
    {static_cast<DWORD>(ImageFileFormat::Tga), "Tga", kTgaCandidates,   WriteTga,  false},
    {static_cast<DWORD>(ImageFileFormat::Png), "Png", kPngCandidates,   WritePng,  false, LinkedWritersPresence},
    {static_cast<DWORD>(ImageFileFormat::Dds), "Dds", kDdsCandidates,   WriteDds,  true},
    {static_cast<DWORD>(ImageFileFormat::Dib), "Dib", kBmpCandidates,   WriteBmp,  false},  // the same file as Bmp
    {static_cast<DWORD>(ImageFileFormat::Hdr), "Hdr", kFloatCandidates, WriteHdr,  false},
    {static_cast<DWORD>(ImageFileFormat::Pfm), "Pfm", kFloatCandidates, WritePfm,  false},
};

}  // namespace

const FileFormat* FindFileFormat(DWORD code)
{
    for (const FileFormat& format : kFileFormats)
        if (format.code == code) return &format;
    return nullptr;
}

const DWORD* CandidateList(DWORD code)
{
    const FileFormat* format = FindFileFormat(code);
    return format != nullptr ? format->candidates : nullptr;
}

const FileFormat* FileFormatRows(UINT* count)
{
    *count = runtime::CountOf(kFileFormats);
    return kFileFormats;
}

}  // namespace imagesave
