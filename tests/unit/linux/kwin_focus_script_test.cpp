// The KWin script's name and text: the program's bus name goes into a JavaScript string, so only a
// name the bus itself assigns may get there. The script at work is tested against KWin in
// tests/wayland.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "focus/kwin/kwin_focus_script.h"

namespace joycon::webgui {
namespace {

TEST(KWinFocusScript, TakesOnlyUniqueBusNames) {
    const struct {
        std::string name;
        std::optional<std::string> plugin;
    } cases[] = {
        {":1.42", "joycon2-mapper-focus-1_42"},
        {":1.1000", "joycon2-mapper-focus-1_1000"},
        {"", std::nullopt},
        {":", std::nullopt},
        {"org.kde.KWin", std::nullopt},
        {":1.2\"; callDBus(", std::nullopt},
        {":1.2\n", std::nullopt},
        {":" + std::string(40, '1'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KWinFocusPluginName(c.name), c.plugin) << c.name;
}

TEST(KWinFocusScript, CallsBackTheProgramAndUnloadsItselfUnderItsOwnName) {
    const std::string text = KWinFocusScript(":1.42", "joycon2-mapper-focus-1_42");
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder left: " << text;
    EXPECT_NE(text.find("var service = \":1.42\";"), std::string::npos);
    EXPECT_NE(text.find("var plugin = \"joycon2-mapper-focus-1_42\";"), std::string::npos);
    EXPECT_NE(text.find("\"/io/github/joycon2_mapper/Focus\", \"io.github.joycon2_mapper.Focus\", \"WindowActivated\""),
              std::string::npos);
}

}  // namespace
}  // namespace joycon::webgui
