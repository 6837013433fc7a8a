// The tray's menu and tooltip from what the program knows: a click names the profile it shows,
// and an id the menu no longer has (a profile deleted while the menu was open) asks for nothing.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/tray_menu.h"

namespace joycon::webgui {
namespace {

TEST(TrayMenu, ClicksNameWhatTheMenuShows) {
    TrayView view{{"Default", "Game"}, "Game", {}};
    const auto items = TrayMenuItems(view);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].checked, std::optional<bool>(false));
    EXPECT_EQ(items[1].checked, std::optional<bool>(true));
    EXPECT_TRUE(items[2].separator);
    for (const auto& item : items) {
        const auto action = TrayActionFor(view, item.id);
        EXPECT_EQ(action.has_value(), !item.separator) << item.label;
        if (action && action->kind == TrayAction::Kind::SelectProfile) {
            EXPECT_EQ(action->profile, item.label);
        }
    }
    EXPECT_EQ(TrayActionFor(view, items[3].id)->kind, TrayAction::Kind::OpenPage);
    EXPECT_EQ(TrayActionFor(view, items[5].id)->kind, TrayAction::Kind::Quit);
    const std::int32_t gameId = items[1].id;
    view.profiles.pop_back();
    EXPECT_EQ(TrayActionFor(view, gameId), std::nullopt);
    EXPECT_EQ(TrayActionFor(view, -1), std::nullopt);
}

TEST(TrayMenu, ToolTipTellsEachSide) {
    TrayView view;
    view.sides[0] = {true, 80};
    view.sides[1] = {true, std::nullopt};
    EXPECT_EQ(TrayToolTip(view), "Left: connected, 80 %\nRight: connected");
    view.sides[0] = {false, 80};
    EXPECT_EQ(TrayToolTip(view), "Left: not connected\nRight: connected");
}

}  // namespace
}  // namespace joycon::webgui
