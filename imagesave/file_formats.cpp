// The table of file formats: the candidate lists and the writer of each code.
#include "imagesave/file_formats.h"

#include "imagesave/writers/bmp_writer.h"
#include "imagesave/writers/dds_writer.h"
#include "imagesave/writers/hdr_writer.h"
#include "imagesave/writers/linked_writers.h"
#include "imagesave/writers/pfm_writer.h"
#include "imagesave/writers/tga_writer.h"
#include "platform/d3d9.h"
#include "runtime/freestanding.h"

namespace imagesave {
namespace {

constexpr DWORD kBmpCandidates[] = {
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_R3G3B2,   D3DFMT_R8G8B8,      D3DFMT_X1R5G5B5,
    D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X4R4G4B4,    D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_L16,      D3DFMT_A8L8,     D3DFMT_A8R3G3B2,    D3DFMT_X8B8G8R8,
    D3DFMT_A8B8G8R8, D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10, D3DFMT_G16R16, 0,
};
constexpr DWORD kJpgCandidates[] = {D3DFMT_X8R8G8B8, 0};
constexpr DWORD kTgaCandidates[] = {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, 0};
constexpr DWORD kPngCandidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16, 0};
constexpr DWORD kDdsCandidates[] = {
    D3DFMT_R8G8B8,       D3DFMT_A8R8G8B8,      D3DFMT_X8R8G8B8,     D3DFMT_R5G6B5,        D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4,      D3DFMT_R3G3B2,       D3DFMT_A8,            D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4,     D3DFMT_A2B10G10R10,   D3DFMT_A8B8G8R8,     D3DFMT_X8B8G8R8,      D3DFMT_G16R16,
    D3DFMT_A2R10G10B10,  D3DFMT_A8P8,          D3DFMT_P8,           D3DFMT_L8,            D3DFMT_A8L8,
    D3DFMT_A4L4,         D3DFMT_L16,           D3DFMT_V8U8,         D3DFMT_L6V5U5,        D3DFMT_X8L8V8U8,
    D3DFMT_Q8W8V8U8,     D3DFMT_V16U16,        D3DFMT_A2W10V10U10,  D3DFMT_UYVY,          D3DFMT_R8G8_B8G8,
    D3DFMT_YUY2,         D3DFMT_G8R8_G8B8,     D3DFMT_DXT1,         D3DFMT_DXT2,          D3DFMT_DXT3,
    D3DFMT_DXT4,         D3DFMT_DXT5,          D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE, D3DFMT_A16B16G16R16,
    D3DFMT_Q16W16V16U16, D3DFMT_R16F,          D3DFMT_G16R16F,      D3DFMT_A16B16G16R16F, D3DFMT_R32F,
    D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F, D3DFMT_CxV8U8,       0,
};
constexpr DWORD kFloatCandidates[] = {D3DFMT_A32B32G32R32F, 0};

constexpr FileFormat kFileFormats[] = {
    // code                                   name   candidates        writer     presence
    {static_cast<DWORD>(ImageFileFormat::Bmp), "Bmp", kBmpCandidates,   WriteBmp},
    {static_cast<DWORD>(ImageFileFormat::Jpg), "Jpg", kJpgCandidates,   WriteJpeg, LinkedWritersPresence},
    {static_cast<DWORD>(ImageFileFormat::Tga), "Tga", kTgaCandidates,   WriteTga},
    {static_cast<DWORD>(ImageFileFormat::Png), "Png", kPngCandidates,   WritePng,  LinkedWritersPresence},
    {static_cast<DWORD>(ImageFileFormat::Dds), "Dds", kDdsCandidates,   WriteDds},
    {static_cast<DWORD>(ImageFileFormat::Dib), "Dib", kBmpCandidates,   WriteBmp},  // the same file as Bmp
    {static_cast<DWORD>(ImageFileFormat::Hdr), "Hdr", kFloatCandidates, WriteHdr},
    {static_cast<DWORD>(ImageFileFormat::Pfm), "Pfm", kFloatCandidates, WritePfm},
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
