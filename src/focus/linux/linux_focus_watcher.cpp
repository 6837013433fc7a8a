#include "focus/linux/linux_focus_watcher.h"

#include <sstream>
#include <string>
#include <utility>

#include "focus/gnome/gnome_shell_focus_watcher.h"
#include "focus/kwin/kwin_focus_watcher.h"
#include "focus/linux/session_bus_focus.h"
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
        // is in front. A desktop that names itself is waited for even when its shell is not on the
        // bus yet; otherwise the compositor's window list, then a shell that answers on the bus.
        std::string whyNot;
        const bool plasma = DesktopIs(session.desktop, "KDE");
        const bool gnome = DesktopIs(session.desktop, "GNOME");
        if (plasma) {
            if (auto watcher = StartKWinFocusWatcher(onChange, whyNot)) return watcher;
        }
        if (gnome) {
            if (auto watcher = StartGnomeShellFocusWatcher(onChange, whyNot)) return watcher;
        }
        if (auto watcher = StartWlrootsFocusWatcher(session.waylandDisplay, onChange, whyNot)) return watcher;
        if (!plasma && NameOnSessionBus("org.kde.KWin")) {
            if (auto watcher = StartKWinFocusWatcher(onChange, whyNot)) return watcher;
        }
        if (!gnome && NameOnSessionBus("org.gnome.Shell")) {
            if (auto watcher = StartGnomeShellFocusWatcher(onChange, whyNot)) return watcher;
        }
        if (session.display.empty()) return MakeUnavailableFocusWatcher(whyNot + "; " + kFocusByHand);
    }
    return StartX11FocusWatcher(session, std::move(onChange));
}

std::unique_ptr<FocusWatcher> StartFocusWatcher(FocusCallback onChange) {
    return StartLinuxFocusWatcher(CurrentX11Session(), std::move(onChange));
}

}  // namespace joycon::webgui
