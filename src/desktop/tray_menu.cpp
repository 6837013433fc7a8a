/*
 * Builds the tray's menu and tooltip from a TrayView and translates a clicked item's id back into
 * an action. There is no stored state: the ids alone link TrayMenuItems to TrayActionFor, so both
 * need the same profile list, or a click may select a different profile.
 */
#include "desktop/tray_menu.h"

namespace joycon::webgui {
namespace {

constexpr std::int32_t kOpenPage = 1;
constexpr std::int32_t kConnect = 2;
constexpr std::int32_t kQuit = 3;
constexpr std::int32_t kSeparator = 4;
// Profile ids count up from here, above the fixed ids, so a list of any length cannot collide with
// them.
constexpr std::int32_t kFirstProfile = 100;

std::string SideLine(const char* name, const TraySide& side) {
    std::string line = std::string(name) + (side.connected ? ": connected" : ": not connected");
    if (side.connected && side.battery) line += ", " + std::to_string(*side.battery) + " %";
    return line;
}

}  // namespace

std::vector<TrayMenuItem> TrayMenuItems(const TrayView& view) {
    std::vector<TrayMenuItem> items;
    for (std::size_t i = 0; i < view.profiles.size(); ++i) {
        // Inactive profiles get false rather than nullopt, which keeps them radio items. If two
        // profiles share the active name, both are checked.
        items.push_back({kFirstProfile + static_cast<std::int32_t>(i), view.profiles[i], false,
                         view.profiles[i] == view.active});
    }
    items.push_back({kSeparator, "", true, std::nullopt});
    items.push_back({kOpenPage, "Open page", false, std::nullopt});
    items.push_back({kConnect, "Connect", false, std::nullopt});
    items.push_back({kQuit, "Quit", false, std::nullopt});
    return items;
}

std::optional<TrayAction> TrayActionFor(const TrayView& view, std::int32_t id) {
    switch (id) {
        case kOpenPage: return TrayAction{TrayAction::Kind::OpenPage, ""};
        case kConnect: return TrayAction{TrayAction::Kind::Connect, ""};
        case kQuit: return TrayAction{TrayAction::Kind::Quit, ""};
        default: break;
    }
    // Widened to 64 bits so that subtracting from a very negative id cannot overflow. With three
    // profiles, 102 gives index 2 and 103 is refused; the separator's 4 gives -96 and is refused
    // too.
    const std::int64_t index = static_cast<std::int64_t>(id) - kFirstProfile;
    if (index < 0 || index >= static_cast<std::int64_t>(view.profiles.size())) return std::nullopt;
    return TrayAction{TrayAction::Kind::SelectProfile, view.profiles[static_cast<std::size_t>(index)]};
}

std::string TrayToolTip(const TrayView& view) {
    return SideLine("Left", view.sides[0]) + "\n" + SideLine("Right", view.sides[1]);
}

}  // namespace joycon::webgui
