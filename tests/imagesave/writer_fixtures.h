// Helpers shared by the tests of the writers reached through the file format table: a writer's
// whole output in memory, a save of a record to a file, and the failure paths every writer must
// survive with the previous file kept.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagesave/file_formats.h"
#include "imagesave/save_surface.h"
#include "platform/testing.h"
#include "support/temporary_directory.h"

namespace imagesave::testing {

// The bytes `writer` produces for the record through a memory stream, after checking its result.
inline std::vector<BYTE> WriteWith(ImageWriter writer, const ImageRecord& record, HRESULT expected = S_OK)
{
    OutputStream stream;
    EXPECT_EQ(stream.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
    EXPECT_EQ(writer(record, stream), expected);
    if (stream.memory == nullptr) return {};
    const auto* bytes = static_cast<const BYTE*>(stream.memory->GetData());
    return {bytes, bytes + stream.committed};
}

// A save of the record in file format `code` to `path`. The save works on a copy, which a
// conversion may make own a new block; the caller's record stays as it is.
inline HRESULT SaveRecord(const ImageRecord& source, DWORD code, const std::string& path)
{
    ImageRecord record = source;
    record.ownsData = record.ownsPalette = 0;
    record.nextLevel = record.nextFace = nullptr;
    const HRESULT result = WriteImageRecord(record, path.c_str(), code, TargetKind::NarrowPath);
    DestroyImageRecord(record);
    return result;
}

// A writer's refusal of a record of `format` and this size, which must come before it allocates
// or writes anything (the record's pixels are never read).
struct Refusal {
    DWORD format;
    UINT width, height;
    HRESULT expected;
};

inline void ExpectRefusedBeforeAnyWork(ImageWriter writer, const Refusal& refusal)
{
    SCOPED_TRACE(std::to_string(refusal.format) + " " + std::to_string(refusal.width) + " x " + std::to_string(refusal.height));
    BYTE pixel[8] = {};
    ImageRecord record;
    record.format = refusal.format;
    record.data = pixel;
    record.width = refusal.width;
    record.height = refusal.height;
    record.depth = 1;
    record.box = {0, 0, refusal.width, refusal.height, 0, 1};
    record.rowPitch = sizeof pixel;
    OutputStream stream;
    ASSERT_EQ(stream.Open(nullptr, TargetKind::MemoryBuffer), S_OK);
    const unsigned allocations = platform::CallCount(platform::Call::Allocate);
    EXPECT_EQ(writer(record, stream), refusal.expected);
    EXPECT_EQ(stream.committed, 0u);
    EXPECT_EQ(platform::CallCount(platform::Call::Allocate), allocations);
}

// Saves the record in `code` over an earlier file with a file write failing first, in the middle
// and last, a write cut short, and each allocation of the save failing in turn. A failure returns
// E_FAIL (writes) or the allocation's failure and leaves the earlier file as it was, no temporary
// file and no open handle; a save that survives an allocation failure writes the whole file.
inline void ExpectFailuresKeepThePreviousFile(const ImageRecord& record, DWORD code)
{
    const testsupport::TemporaryDirectory directory;
    const std::string path = directory.PathOf("image");
    platform::ResetPlatform();
    ASSERT_EQ(SaveRecord(record, code, path), S_OK);
    const std::string good = testsupport::ReadFile(path);
    const unsigned writes = platform::CallCount(platform::Call::WriteFile);
    const unsigned allocations = platform::CallCount(platform::Call::Allocate);
    ASSERT_GE(writes, 3u) << "an image of several 65,536-byte pieces, so that a write in the middle fails";

    struct Case {
        std::string what;
        platform::Call call;
        unsigned nth;
    };
    std::vector<Case> cases = {
        {"first file write", platform::Call::WriteFile, 1},
        {"middle file write", platform::Call::WriteFile, writes / 2 + 1},
        {"last file write (the flush)", platform::Call::WriteFile, writes},
        {"middle file write cut short", platform::Call::WriteFilePartly, writes / 2 + 1},
    };
    for (unsigned nth = 1; nth <= allocations; ++nth)
        cases.push_back({"allocation " + std::to_string(nth), platform::Call::Allocate, nth});
    const std::string previous = "earlier content";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(path, previous);
        platform::ResetPlatform();
        platform::FailAt(c.call, c.nth);
        const HRESULT result = SaveRecord(record, code, path);
        if (c.call == platform::Call::Allocate)
            EXPECT_TRUE(result == S_OK || result == E_OUTOFMEMORY || result == E_FAIL) << std::hex << result;
        else
            EXPECT_EQ(result, E_FAIL);
        EXPECT_TRUE(testsupport::ReadFile(path) == (result == S_OK ? good : previous));
        EXPECT_EQ(directory.Names(), std::vector<std::string>{"image"});
        EXPECT_EQ(platform::OpenFileHandles(), 0u);
    }
    platform::ResetPlatform();
}

}  // namespace imagesave::testing
