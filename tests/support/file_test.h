// The fixture of the tests of file calls: the stand-in reset, a directory of the test's own, and no
// file handle left open at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "support/temporary_directory.h"

namespace testsupport {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPlatform(); }
    void TearDown() override { EXPECT_EQ(platform::OpenFileHandles(), 0u); }

    std::string PathOf(const std::string& name) const { return directory_.PathOf(name); }
    // Every name in the directory, in order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names = directory_.Names();
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryDirectory directory_;
};

}  // namespace testsupport
