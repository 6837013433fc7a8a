#pragma once
// A connection to a wlroots-family compositor with its foreign-toplevel manager bound.

#include <string>

struct wl_display;
struct zwlr_foreign_toplevel_manager_v1;

namespace joycon::webgui {

struct WlrootsConnection {
    wl_display* display = nullptr;  // null when not connected
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
};

// Connects to waylandDisplay (WAYLAND_DISPLAY's value) and binds the manager; a connection with a
// null display, and whyNot set, when the compositor cannot be reached, does not answer within a
// bound, or offers no manager.
WlrootsConnection ConnectWlroots(const std::string& waylandDisplay, std::string& whyNot);

// The socket's path: WAYLAND_DISPLAY as it is when absolute, else in XDG_RUNTIME_DIR.
std::string WaylandSocketPath(const std::string& waylandDisplay);

}  // namespace joycon::webgui
