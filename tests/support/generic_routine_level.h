// A fixture for tests of table routines that call other slots through the dispatch entries: the
// table is filled afresh on a processor without CPUID, level 0, whose NormalizeVector3 is the
// x87-refined routine (it leaves a vector within 1e-5 of unit length as it is).
#pragma once

#include <gtest/gtest.h>

#include "platform/testing.h"
#include "runtime/testing.h"

namespace testsupport {

class GenericRoutineLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        runtime::testing::ResetSwitchState();
        runtime::testing::ResetRoutineTable();
        ASSERT_TRUE(platform::SelectProcessorProfile("no-cpuid"));
    }
    void TearDown() override
    {
        runtime::testing::ResetRoutineTable();
        platform::ResetPlatform();
    }
};

}  // namespace testsupport
