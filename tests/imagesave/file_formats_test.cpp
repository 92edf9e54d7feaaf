// The file format table: a row for each code with its name and whether this library writes it,
// no row for the codes that name no format, and Bmp and Dib sharing list and writer.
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
        bool written;
    } cases[] = {
        {0, "Bmp", true}, {1, "Jpg", true}, {2, "Tga", true}, {3, "Png", true},
        {4, "Dds", false}, {6, "Dib", true}, {7, "Hdr", true}, {8, "Pfm", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const FileFormat* format = FindFileFormat(c.code);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->code, c.code);
        EXPECT_EQ(std::string(format->name), c.name);
        EXPECT_NE(format->candidates, nullptr);
        EXPECT_EQ(format->writer != nullptr, c.written);
        // This build links every writer it has a row for.
        if (format->presence != nullptr) {
            EXPECT_EQ(format->presence(), S_OK);
        }
    }
    for (DWORD none : {5u, 9u, 10u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(FindFileFormat(none), nullptr) << none;
}

TEST(FileFormats, DibIsWrittenExactlyAsBmp)
{
    EXPECT_EQ(FindFileFormat(6)->writer, FindFileFormat(0)->writer);
    EXPECT_EQ(FindFileFormat(6)->candidates, FindFileFormat(0)->candidates);
    EXPECT_EQ(FindFileFormat(7)->candidates, FindFileFormat(8)->candidates);
}

}  // namespace
