#pragma once
// X11: the focused window as the window manager publishes it (_NET_ACTIVE_WINDOW on the root
// window), followed through property-change events on the root and on the active window.

#include <memory>
#include <string>

#include "focus/focus_watcher.h"

namespace joycon::webgui {

// What the session's environment says about its display server; empty means unset.
struct X11Session {
    std::string display;         // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string desktop;         // XDG_CURRENT_DESKTOP: names separated by colons, "KDE", "GNOME"
};

X11Session CurrentX11Session();

// StartFocusWatcher for the given session rather than the process's environment.
std::unique_ptr<FocusWatcher> StartX11FocusWatcher(const X11Session& session, FocusCallback onChange);

}  // namespace joycon::webgui
