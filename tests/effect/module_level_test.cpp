// The routine table's selection inside the built module, the shared object or the Windows DLL, on
// the processor that runs the tests: the processor matrix (tests/CMakeLists.txt) names the level
// for each emulated processor. The module exports nothing but DllGetClassObject, so its RoutineLevel
// word is read where the build's own symbol listing puts it: RUZERIZ_MODULE_LEVEL_OFFSET, the
// word's offset from the module's base (level_word_offset.sh finds it with nm in the shared object
// and in the linker's map of the DLL).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capture_fixture.h"
#include "runtime/routine_table.h"
#include "support/processor.h"

namespace {

using effect_test::Capture;

TEST_F(Capture, TheModuleSelectsTheLevelTheMatrixNamesForThisProcessor)
{
    testsupport::ExpectedSelection expected;
    std::string error;
    if (!testsupport::ExpectedSelectionFromEnvironment(&expected, &error)) {
        ASSERT_EQ(error, "");
        GTEST_SKIP() << "outside the processor matrix: RUZERIZ_EXPECTED_LEVEL is not set";
    }
    const char* offsetText = std::getenv("RUZERIZ_MODULE_LEVEL_OFFSET");
    ASSERT_TRUE(offsetText != nullptr && *offsetText != '\0') << "the matrix gives the level word's offset";
    char* end = nullptr;
    const unsigned long offset = std::strtoul(offsetText, &end, 16);
    ASSERT_EQ(*end, '\0') << offsetText;

    const auto* level = reinterpret_cast<const volatile INT*>(reinterpret_cast<const BYTE*>(host_.ModuleInstance()) + offset);
    EXPECT_EQ(*level, runtime::LevelUnselected) << "nothing is selected before the first table call";
    // A half-float frame is decoded through HalfToFloatArray, a table routine.
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_A16B16G16R16F), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    StartCapturing(path_);
    ASSERT_EQ(host_.Draw(host_.Frame(), 0), S_FALSE);
    EXPECT_EQ(*level, expected.level) << "expected " << expected.name;
}

}  // namespace
