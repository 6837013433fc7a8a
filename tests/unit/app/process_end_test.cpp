/*
 * Runs EndNow in child processes through exit tests: a release callback set beforehand must write
 * its text to stderr before the process ends, and the status passed must become the exit code.
 */
#include "app/process_end.h"

#include <gtest/gtest.h>

#include <iostream>

namespace joycon::app {
namespace {

TEST(ProcessEndDeathTest, ReleasesHeldOutputsThenEndsWithTheStatus) {
    EXPECT_EXIT(
        {
            ProcessEnd end;
            end.SetReleaseOutputs([] { std::cerr << "outputs released"; });
            end.EndNow(0);
        },
        ::testing::ExitedWithCode(0), "outputs released");
    EXPECT_EXIT(
        {
            ProcessEnd end;  // no runtime yet: nothing to release
            end.EndNow(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace joycon::app
