// Which profile a focused window asks for.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/profiles.h"

using namespace joycon::webgui;

TEST(ProfileRules, MatchWindowsByClassTitleAndProgram) {
    const struct {
        AppRule rule;
        bool matches;
    } cases[] = {
        {{"gimp", "", ""}, true},           // either part of WM_CLASS, any case
        {{"GIMP-2.10", "", ""}, true},
        {{"gim", "", ""}, false},           // the class is compared whole
        {{"", "untitled", ""}, true},       // the title by what it contains
        {{"", "", "gimp-2.10"}, true},
        {{"Gimp", "Untitled", "other"}, false},  // every member given must match
        {{"", "", ""}, false},              // an empty rule matches nothing
    };
    const WindowFacts window{"Gimp", "gimp-2.10", "[Untitled]-1.0 - GNU Image", "gimp-2.10"};
    for (const auto& c : cases) {
        EXPECT_EQ(RuleMatches(c.rule, window), c.matches) << c.rule.windowClass << "/" << c.rule.title << "/" << c.rule.executable;
    }

    ProfilesConfig profiles;
    profiles.list = {{"Default", {}, {}}, {"Draw", {{"krita", "", ""}, {"gimp", "", ""}}, {}}, {"Also", {{"gimp", "", ""}}, {}}};
    EXPECT_EQ(ProfileForWindow(profiles, window), "Draw");  // the first in list order
    const WindowFacts other{"XTerm", "xterm", "bash", "xterm"};
    EXPECT_EQ(ProfileForWindow(profiles, other), std::nullopt);
    profiles.fallback = "Default";
    EXPECT_EQ(ProfileForWindow(profiles, other), "Default");
    profiles.autoSwitch = false;
    EXPECT_EQ(ProfileForWindow(profiles, window), std::nullopt);
}
