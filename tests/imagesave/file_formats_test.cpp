// The file format table: a row for each code with its names, extensions and whether this library
// writes it, no row for the codes that name no format, Bmp and Dib sharing list and writer, and the
// row a file's name chooses.
#include <gtest/gtest.h>

#include <string>

#include "imagesave/file_formats.h"

namespace {

using imagesave::FileFormat;
using imagesave::FindFileFormat;

TEST(FileFormats, EveryCodeHasItsRow)
{
    struct Case {
        DWORD code;
        const char* name;
        const char* title;
        const char* extension;  // the one a new name takes
        bool written;
    } cases[] = {
        {0, "Bmp", "BMP", "bmp", true}, {1, "Jpg", "JPEG", "jpg", true},         {2, "Tga", "TGA", "tga", true},
        {3, "Png", "PNG", "png", true}, {4, "Dds", "DDS", "dds", true},          {6, "Dib", "BMP", "dib", true},
        {7, "Hdr", "Radiance HDR", "hdr", true}, {8, "Pfm", "PFM", "pfm", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const FileFormat* format = FindFileFormat(c.code);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->code, c.code);
        EXPECT_EQ(std::string(format->name), c.name);
        EXPECT_EQ(std::string(format->title), c.title);
        EXPECT_EQ(std::string(format->extensions[0]), c.extension);
        EXPECT_NE(format->candidates, nullptr);
        EXPECT_EQ(format->writer != nullptr, c.written);
    }
    for (DWORD none : {5u, 9u, 10u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(FindFileFormat(none), nullptr) << none;
}

TEST(FileFormats, DibIsWrittenExactlyAsBmp)
{
    EXPECT_EQ(FindFileFormat(6)->writer, FindFileFormat(0)->writer);
    EXPECT_EQ(FindFileFormat(6)->candidates, FindFileFormat(0)->candidates);
    EXPECT_EQ(FindFileFormat(7)->candidates, FindFileFormat(8)->candidates);
}

// The extension after the last dot of the last path component chooses, in any ASCII case; any other
// extension, none, or a dot in a directory's name leaves BMP.
TEST(FileFormats, AFilesNameChoosesItsFormatByItsExtension)
{
    struct Case {
        const char* path;
        DWORD code;
    } cases[] = {
        {"frame.bmp", 0},
        {"frame.dib", 6},
        {"frame.jpg", 1},
        {"frame.JPEG", 1},
        {"C:\\captures\\frame.Jpeg", 1},
        {"frame.tga", 2},
        {"/tmp/frame.png", 3},
        {"frame.PnG", 3},
        {"frame.dds", 4},
        {"frame.hdr", 7},
        {"frame.pfm", 8},
        {"frame.tar.png", 3},
        {"frame", 0},
        {"frame.gif", 0},
        {"frame.pn", 0},
        {"frame.pngx", 0},
        {"frame.", 0},
        {"", 0},
        {"captures.png\\frame", 0},
        {"captures.png/frame", 0},
        {"C:frame.tga", 2},
        {"D:.png\\frame", 0},
        {"frame.png ", 3},   // the platform drops trailing spaces and dots from the name it creates
        {"frame.png. .", 3},
        {"frame.tga..", 2},
        {"frame .", 0},
        {". ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(imagesave::FileFormatOfName(c.path), c.code) << c.path;
}

// Every extension chooses its own row, and no two rows share one.
TEST(FileFormats, EveryExtensionChoosesItsRow)
{
    UINT count = 0;
    const FileFormat* rows = imagesave::FileFormatRows(&count);
    for (UINT i = 0; i < count; ++i)
        for (const char* extension : rows[i].extensions) {
            if (extension == nullptr) continue;
            EXPECT_EQ(imagesave::FileFormatOfName((std::string("x.") + extension).c_str()), rows[i].code) << extension;
        }
}

}  // namespace
