// Seeded sequences of captures through the effect (the shared object, and the DLL in the 32-bit
// build) to one target, with the platform's calls failing or the host killed at any of them, against
// another program that holds, reads, deletes and renames the capture and owns files beside it.
#include <string>

#include "capture_fixture.h"
#include "support/replacement_fault_model.h"

namespace effect_test {
namespace {

TEST_F(Capture, SeededFaultSequencesKeepEveryGuarantee)
{
    constexpr unsigned kFrames = 3;
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_X8R8G8B8), S_OK);
    std::vector<std::string> files;
    for (unsigned frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(host_.RenderFrame(frame), S_OK);
        const std::vector<BYTE> file = ExpectedFile(16, 8);
        files.emplace_back(file.begin(), file.end());
    }
    StartCapturing(path_);
    const auto capture = [&](unsigned frame) {
        if (host_.RenderFrame(frame) != S_OK) return E_FAIL;
        const HRESULT drawn = host_.Draw(host_.Frame(), frame);
        return drawn == S_FALSE ? S_OK : drawn;
    };
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const platform::D3DCensus census = platform::TakeD3DCensus();
        {
            testsupport::ReplacementFaultModel model(
                directory_.Path(), "capture.bmp", kFrames, capture, [&](unsigned frame) { return files[frame]; }, true);
            testsupport::SeededChoices choices(seed);
            for (int step = 0; step < 40; ++step) ASSERT_EQ(model.Step(choices), "") << "step " << step;
        }
        EXPECT_EQ(platform::TakeD3DCensus(), census);
        std::filesystem::remove_all(directory_.Path());
        std::filesystem::create_directory(directory_.Path());
    }
}

}  // namespace
}  // namespace effect_test
