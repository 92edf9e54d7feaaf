// The software device's storage of every pixel format it holds, with the platform names:
// block formats in 4 × 4 blocks, the pair formats in two-pixel words, the rest pixel by pixel.
#include <cstring>
#include <strings.h>

#include "platform/d3d_formats.h"

namespace {

//                                format                  name                        bw bh bytes
constexpr FormatStorage kStorage[] = {
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8", 1, 1, 3},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", 1, 1, 4},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", 1, 1, 4},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", 1, 1, 2},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", 1, 1, 2},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", 1, 1, 2},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", 1, 1, 2},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2", 1, 1, 1},
    {D3DFMT_A8, "D3DFMT_A8", 1, 1, 1},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2", 1, 1, 2},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4", 1, 1, 2},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10", 1, 1, 4},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", 1, 1, 4},
    {D3DFMT_X8B8G8R8, "D3DFMT_X8B8G8R8", 1, 1, 4},
    {D3DFMT_G16R16, "D3DFMT_G16R16", 1, 1, 4},
    {D3DFMT_A2R10G10B10, "D3DFMT_A2R10G10B10", 1, 1, 4},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16", 1, 1, 8},
    {D3DFMT_A8P8, "D3DFMT_A8P8", 1, 1, 2},
    {D3DFMT_P8, "D3DFMT_P8", 1, 1, 1},
    {D3DFMT_L8, "D3DFMT_L8", 1, 1, 1},
    {D3DFMT_A8L8, "D3DFMT_A8L8", 1, 1, 2},
    {D3DFMT_A4L4, "D3DFMT_A4L4", 1, 1, 1},
    {D3DFMT_V8U8, "D3DFMT_V8U8", 1, 1, 2},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5", 1, 1, 2},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8", 1, 1, 4},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8", 1, 1, 4},
    {D3DFMT_V16U16, "D3DFMT_V16U16", 1, 1, 4},
    {D3DFMT_A2W10V10U10, "D3DFMT_A2W10V10U10", 1, 1, 4},
    {D3DFMT_UYVY, "D3DFMT_UYVY", 2, 1, 4},
    {D3DFMT_R8G8_B8G8, "D3DFMT_R8G8_B8G8", 2, 1, 4},
    {D3DFMT_YUY2, "D3DFMT_YUY2", 2, 1, 4},
    {D3DFMT_G8R8_G8B8, "D3DFMT_G8R8_G8B8", 2, 1, 4},
    {D3DFMT_DXT1, "D3DFMT_DXT1", 4, 4, 8},
    {D3DFMT_DXT2, "D3DFMT_DXT2", 4, 4, 16},
    {D3DFMT_DXT3, "D3DFMT_DXT3", 4, 4, 16},
    {D3DFMT_DXT4, "D3DFMT_DXT4", 4, 4, 16},
    {D3DFMT_DXT5, "D3DFMT_DXT5", 4, 4, 16},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", 1, 1, 2},
    {D3DFMT_D32, "D3DFMT_D32", 1, 1, 4},
    {D3DFMT_D15S1, "D3DFMT_D15S1", 1, 1, 2},
    {D3DFMT_D24S8, "D3DFMT_D24S8", 1, 1, 4},
    {D3DFMT_D24X8, "D3DFMT_D24X8", 1, 1, 4},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4", 1, 1, 4},
    {D3DFMT_D16, "D3DFMT_D16", 1, 1, 2},
    {D3DFMT_L16, "D3DFMT_L16", 1, 1, 2},
    {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE", 1, 1, 4},
    {D3DFMT_D24FS8, "D3DFMT_D24FS8", 1, 1, 4},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16", 1, 1, 8},
    {D3DFMT_R16F, "D3DFMT_R16F", 1, 1, 2},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F", 1, 1, 4},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", 1, 1, 8},
    {D3DFMT_R32F, "D3DFMT_R32F", 1, 1, 4},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F", 1, 1, 8},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", 1, 1, 16},
    {D3DFMT_CxV8U8, "D3DFMT_CxV8U8", 1, 1, 2},
    {kLibraryFormatA16L16, "A16L16", 1, 1, 4},
    {kLibraryFormatR16G16B16, "R16G16B16", 1, 1, 6},
};

}  // namespace

// Walks the storage table in order and returns a pointer to the matching row, which lives as long
// as the program since the table is static; a format the table lacks, D3DFMT_UNKNOWN included,
// gives null. Both library-only formats are found here like the platform ones.
extern "C" const FormatStorage* FindFormatStorage(DWORD format)
{
    for (const FormatStorage& row : kStorage)
        if (row.format == format) return &row;
    return nullptr;
}

// Maps a format name back to its value, ignoring case and taking the name with or without the
// "D3DFMT_" prefix: "DXT1", "dxt1" and "D3DFMT_DXT1" all give D3DFMT_DXT1. A null or unmatched
// name gives D3DFMT_UNKNOWN, so callers cannot tell those two cases apart.
extern "C" D3DFORMAT D3DFormatFromName(const char* name)
{
    if (name == nullptr) return D3DFMT_UNKNOWN;
    // sizeof includes the terminating NUL, so sizeof kPrefix - 1 is 7, the prefix's length without
    // it.
    constexpr char kPrefix[] = "D3DFMT_";
    for (const FormatStorage& row : kStorage) {
        // For "D3DFMT_A8R8G8B8" the bare form starts 7 characters in, at "A8R8G8B8"; a row named
        // without the prefix, such as "A16L16", keeps its whole name as the bare form, so it
        // matches only that name.
        const char* bare = std::strncmp(row.name, kPrefix, sizeof kPrefix - 1) == 0 ? row.name + sizeof kPrefix - 1 : row.name;
        // Both forms are tested row by row and the first row in table order that matches either
        // one wins.
        if (strcasecmp(name, row.name) == 0 || strcasecmp(name, bare) == 0) return row.format;
    }
    return D3DFMT_UNKNOWN;
}
