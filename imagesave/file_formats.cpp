// The table of file formats: the names, extensions, candidate lists and writer of each code, the BMP
// and DDS lists drawn from their writers' own tables; and the choice of a row by a file's name.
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
    // code                                   name   title           extensions       candidates        writer     chain
    {static_cast<DWORD>(ImageFileFormat::Bmp), "Bmp", "BMP",          {"bmp"},         kBmpCandidates,   WriteBmp,  false},
    {static_cast<DWORD>(ImageFileFormat::Jpg), "Jpg", "JPEG",         {"jpg", "jpeg"}, kJpgCandidates,   WriteJpeg, false},
    {static_cast<DWORD>(ImageFileFormat::Tga), "Tga", "TGA",          {"tga"},         kTgaCandidates,   WriteTga,  false},
    {static_cast<DWORD>(ImageFileFormat::Png), "Png", "PNG",          {"png"},         kPngCandidates,   WritePng,  false},
    {static_cast<DWORD>(ImageFileFormat::Dds), "Dds", "DDS",          {"dds"},         kDdsCandidates,   WriteDds,  true},
    {static_cast<DWORD>(ImageFileFormat::Dib), "Dib", "BMP",          {"dib"},         kBmpCandidates,   WriteBmp,  false},  // the same file as Bmp
    {static_cast<DWORD>(ImageFileFormat::Hdr), "Hdr", "Radiance HDR", {"hdr"},         kFloatCandidates, WriteHdr,  false},
    {static_cast<DWORD>(ImageFileFormat::Pfm), "Pfm", "PFM",          {"pfm"},         kFloatCandidates, WritePfm,  false},
};

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the `length` characters at `text` are `lower` in any ASCII case.
bool EqualIgnoringCase(const char* text, size_t length, const char* lower)
{
    for (size_t i = 0; i < length; ++i, ++lower)
        if (*lower == '\0' || LowerAscii(text[i]) != *lower) return false;
    return *lower == '\0';
}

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

DWORD FileFormatOfName(const char* path)
{
    // The last component's last dot: "a.b\\c" has no extension. The platform drops trailing spaces
    // and dots from a name it creates, so "frame.png. " names frame.png and is a PNG.
    const char* name = path;
    const char* end = path;
    for (; *end != '\0'; ++end)
        if (*end == '\\' || *end == '/' || *end == ':') name = end + 1;
    while (end != name && (end[-1] == ' ' || end[-1] == '.')) --end;
    const char* extension = nullptr;
    for (const char* c = name; c != end; ++c)
        if (*c == '.') extension = c + 1;
    if (extension != nullptr)
        for (const FileFormat& format : kFileFormats)
            for (const char* known : format.extensions)
                if (known != nullptr && EqualIgnoringCase(extension, static_cast<size_t>(end - extension), known))
                    return format.code;
    return static_cast<DWORD>(ImageFileFormat::Bmp);
}

}  // namespace imagesave
