// Seeded sequences of saves through the output stream to one target, with the platform's calls
// failing or the process killed at any of them, against another program that holds, reads, deletes
// and renames the target and owns files beside it (tests/support/replacement_fault_model.h).
#include <gtest/gtest.h>

#include <string>

#include "imagesave/output_stream.h"
#include "platform/testing.h"
#include "support/replacement_fault_model.h"
#include "support/temporary_directory.h"

namespace {

using imagesave::OutputStream;
using imagesave::TargetKind;

constexpr unsigned kFrames = 4;

// Frames of different lengths, some passing the stream's buffer several times.
std::string FrameBytes(unsigned frame)
{
    std::string bytes(1000 + frame * 70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + frame * 7) ^ (i >> 9));
    return bytes;
}

HRESULT SaveThroughAStream(const std::string& path, unsigned frame)
{
    const std::string bytes = FrameBytes(frame);
    OutputStream stream;
    HRESULT result = stream.Open(path.c_str(), TargetKind::NarrowPath);
    // In pieces of several sizes, as writers write rows and headers.
    for (std::size_t at = 0; SUCCEEDED(result) && at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + (at * 13) % 90000);
        result = stream.Write(bytes.data() + at, static_cast<UINT>(piece), nullptr);
        at += piece;
    }
    if (FAILED(result)) {
        stream.Discard();
        return result;
    }
    return stream.Close();
}

TEST(ReplacementFaultModel, SeededSequencesKeepEveryGuarantee)
{
    for (bool marks : {true, false}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << (marks ? "with" : "without") << " the mark, seed " << seed);
            platform::ResetPlatform();
            if (!marks) platform::SetModuleState("ntdll.dll", platform::ModuleState::Absent);
            testsupport::TemporaryDirectory directory;
            const std::string target = directory.PathOf("capture.bin");
            testsupport::ReplacementFaultModel model(
                directory.Path(), "capture.bin", kFrames, [&](unsigned frame) { return SaveThroughAStream(target, frame); },
                FrameBytes, marks);
            testsupport::SeededChoices choices(seed);
            for (int step = 0; step < 60; ++step) {
                const std::string broken = model.Step(choices);
                ASSERT_EQ(broken, "") << "step " << step;
            }
        }
    }
    EXPECT_EQ(platform::OpenFileHandles(), 0u);
}

}  // namespace
