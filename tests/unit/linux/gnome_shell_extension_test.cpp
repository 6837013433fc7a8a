// Which of the extension's formats a GNOME Shell loads, and what the user is told in each state the
// shell reports it in. The extension at work is tested against GNOME Shell in tests/wayland.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "focus/gnome/gnome_shell_extension.h"

namespace joycon::webgui {
namespace {

constexpr char kLegacy[] = "joycon2-mapper-focus-legacy@joycon2-mapper";
constexpr char kModules[] = "joycon2-mapper-focus@joycon2-mapper";

TEST(GnomeShellExtension, FormatFollowsTheShellVersion) {
    const struct {
        const char* version;
        const char* uuid;
    } cases[] = {
        {"43.9", kLegacy}, {"44.0", kLegacy}, {"45.rc", kModules}, {"46.2", kModules}, {"100", kModules},
        // A version the shell did not tell: the newest format.
        {"?", kModules},
    };
    for (const auto& c : cases) EXPECT_EQ(GnomeFocusExtensionFor(c.version), c.uuid) << c.version;
}

TEST(GnomeShellExtension, EachStateSaysWhatToDo) {
    const struct {
        std::optional<double> state;
        std::string expected;
    } cases[] = {
        {1.0, ""},
        {std::nullopt, "GNOME Shell 43.9 has not loaded the extension \"Joy-Con 2 Mapper focus\" (" +
                           std::string(kLegacy) +
                           "): on Wayland, log out and in once after installing the program, then enable it in "
                           "Extensions"},
        {2.0, "The GNOME Shell extension \"Joy-Con 2 Mapper focus\" is not enabled: enable it in Extensions "
              "(gnome-extensions enable " + std::string(kLegacy) + ")"},
        {6.0, "The GNOME Shell extension \"Joy-Con 2 Mapper focus\" is not enabled: enable it in Extensions "
              "(gnome-extensions enable " + std::string(kLegacy) + ")"},
        {3.0, "GNOME Shell 43.9 could not run the extension \"Joy-Con 2 Mapper focus\" (" + std::string(kLegacy) +
                  "): Extensions shows why"},
        {4.0, "GNOME Shell 43.9 could not run the extension \"Joy-Con 2 Mapper focus\" (" + std::string(kLegacy) +
                  "): Extensions shows why"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GnomeFocusExtensionProblem(kLegacy, "43.9", c.state), c.expected) << c.state.value_or(-1);
    }
}

}  // namespace
}  // namespace joycon::webgui
