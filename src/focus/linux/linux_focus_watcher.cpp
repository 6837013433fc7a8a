#include "focus/linux/linux_focus_watcher.h"

#include <sstream>
#include <string>
#include <utility>

#include "focus/kwin/kwin_focus_watcher.h"
#include "focus/wayland/wlroots_focus_watcher.h"

namespace joycon::webgui {
namespace {

bool DesktopIs(const std::string& desktops, const std::string& name) {
    std::istringstream list(desktops);
    for (std::string one; std::getline(list, one, ':');) {
        if (one == name) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<FocusWatcher> StartLinuxFocusWatcher(const X11Session& session, FocusCallback onChange) {
    if (!session.waylandDisplay.empty()) {
        // Each ahead of X: XWayland alone would keep an X11 window's profile while a Wayland window
        // is in front. Plasma's KWin is waited for even when it is not on the bus yet.
        std::string whyNot;
        if (DesktopIs(session.desktop, "KDE")) {
            if (auto watcher = StartKWinFocusWatcher(onChange, whyNot)) return watcher;
        }
        if (auto watcher = StartWlrootsFocusWatcher(session.waylandDisplay, onChange, whyNot)) return watcher;
        if (KWinOnSessionBus()) {
            if (auto watcher = StartKWinFocusWatcher(onChange, whyNot)) return watcher;
        }
        if (session.display.empty()) return MakeUnavailableFocusWatcher(whyNot + "; " + kFocusByHand);
    }
    return StartX11FocusWatcher(session, std::move(onChange));
}

std::unique_ptr<FocusWatcher> StartFocusWatcher(FocusCallback onChange) {
    return StartLinuxFocusWatcher(CurrentX11Session(), std::move(onChange));
}

}  // namespace joycon::webgui
