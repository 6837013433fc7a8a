// Choosing the output backend: the order of auto, explicit choices, and what is reported.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "linux/x_test_support.h"
#include "output/linux/output_selection.h"

namespace joycon::webgui {
namespace {

using testing::SharedXvfb;

constexpr const char* kNoNode = "/nonexistent/uinput";
// The ending is the C library's text for ENOENT, so the exact comparisons below hold in the C
// locale or an English one.
const std::string kNoNodeReason = "cannot open /nonexistent/uinput: No such file or directory";

TEST(OutputSelection, AcceptedNames) {
    for (const char* name : {"auto", "uinput", "xtest", "none"}) EXPECT_TRUE(IsOutputBackendName(name)) << name;
    // Names match exactly: case counts and a trailing space is not trimmed.
    for (const char* name : {"", "Auto", "x11", "uinput "}) EXPECT_FALSE(IsOutputBackendName(name)) << name;
}

TEST(OutputSelection, NoneDiscardsAndSaysWhy) {
    OutputChoice choice;
    std::string error;
    // The last argument gives the device node and the X display to try. Neither can be reached
    // here, which must not matter to a choice that needs neither.
    ASSERT_TRUE(SelectOutputBackend("none", choice, error, {kNoNode, ":4999"}));
    ASSERT_TRUE(choice.backend);
    EXPECT_EQ(choice.backend->Name(), "none");
    EXPECT_EQ(OutputStartupLine(choice.name, choice.detail),
              "Output: none (chosen with --output none): controller input does not reach the keyboard and mouse");
}

TEST(OutputSelection, AutoWithNothingReachableIsNoneWithBothReasons) {
    OutputChoice choice;
    std::string error;
    ASSERT_TRUE(SelectOutputBackend("auto", choice, error, {kNoNode, ":4999"}));
    ASSERT_TRUE(choice.backend);
    EXPECT_EQ(choice.name, "none");
    // Both reasons appear in the order of the attempts, uinput first, then X.
    EXPECT_EQ(choice.detail, kNoNodeReason + "; cannot open X display :4999");
}

TEST(OutputSelection, ExplicitBackendThatCannotBeUsedIsAnError) {
    OutputChoice choice;
    std::string error;
    // With the same unreachable targets auto succeeds with none, but a backend asked for by name
    // must not be replaced silently.
    EXPECT_FALSE(SelectOutputBackend("uinput", choice, error, {kNoNode, ":4999"}));
    EXPECT_EQ(error, kNoNodeReason);
    EXPECT_FALSE(SelectOutputBackend("xtest", choice, error, {kNoNode, ":4999"}));
    // The error string is reused, so equality also shows that a new failure replaces the old text
    // instead of adding to it.
    EXPECT_EQ(error, "cannot open X display :4999");
    EXPECT_FALSE(SelectOutputBackend("sendinput", choice, error, {kNoNode, ":4999"}));
    EXPECT_NE(error.find("sendinput"), std::string::npos);
}

TEST(OutputSelection, AutoFallsBackToXTestAndExplicitXTestWorks) {
    ASSERT_TRUE(SharedXvfb().Started());
    const std::string display = SharedXvfb().Display();
    OutputChoice choice;
    std::string error;
    ASSERT_TRUE(SelectOutputBackend("auto", choice, error, {kNoNode, display}));
    EXPECT_EQ(choice.name, "xtest");
    // After auto the detail names the display in use and then why uinput was passed over; the
    // explicit choice below reports the display alone.
    EXPECT_EQ(OutputStartupLine(choice.name, choice.detail),
              "Output: xtest (X display " + display + "; " + kNoNodeReason + ")");
    // The choice still holds the backend picked by auto, so this also covers selecting over an
    // earlier result.
    ASSERT_TRUE(SelectOutputBackend("xtest", choice, error, {kNoNode, display}));
    EXPECT_EQ(choice.name, "xtest");
    EXPECT_EQ(choice.detail, "X display " + display);
}

// A node that opens but is no uinput device (or refuses the device) must not win.
TEST(OutputSelection, NodeThatRefusesTheDeviceFallsThrough) {
    ASSERT_TRUE(SharedXvfb().Started());
    // mkstemp writes the final name into this array, so it cannot be a string literal.
    char name[] = "/tmp/not-uinput-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    OutputChoice choice;
    std::string error;
    // The temporary file exists and opens, so the failure comes only when the device is set up on
    // it, a later step than the missing node in the other tests.
    ASSERT_TRUE(SelectOutputBackend("auto", choice, error, {name, SharedXvfb().Display()}));
    std::remove(name);
    EXPECT_EQ(choice.name, "xtest");
    EXPECT_NE(choice.detail.find("uinput refused"), std::string::npos) << choice.detail;
}

}  // namespace
}  // namespace joycon::webgui
