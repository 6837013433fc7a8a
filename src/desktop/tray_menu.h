#pragma once
// What the tray shows: the controllers in its tooltip, and a menu of the profiles (the active one
// checked), Open page, Connect and Quit. Kept apart from the bus so that it is tested without one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace joycon::webgui {

struct TraySide {
    bool connected = false;
    std::optional<int> battery;  // percent; none until a report told it

    bool operator==(const TraySide&) const = default;
};

struct TrayView {
    std::vector<std::string> profiles;
    std::string active;
    std::array<TraySide, 2> sides;  // left, right

    bool operator==(const TrayView&) const = default;
};

struct TrayMenuItem {
    std::int32_t id = 0;
    std::string label;            // empty for a separator
    bool separator = false;
    std::optional<bool> checked;  // a radio item's state; none for a plain item

    bool operator==(const TrayMenuItem&) const = default;
};

struct TrayAction {
    enum class Kind { SelectProfile, OpenPage, Connect, Quit };
    Kind kind = Kind::OpenPage;
    std::string profile;  // SelectProfile: its name
};

// The menu's items in order; a profile's id stays its place in the list.
std::vector<TrayMenuItem> TrayMenuItems(const TrayView& view);

// What a click on the item with that id asks for; none for an id the menu does not have.
std::optional<TrayAction> TrayActionFor(const TrayView& view, std::int32_t id);

// "Left: connected, 80 %" and "Right: not connected", one line each.
std::string TrayToolTip(const TrayView& view);

}  // namespace joycon::webgui
