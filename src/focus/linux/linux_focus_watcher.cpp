#include "focus/linux/linux_focus_watcher.h"

#include <string>
#include <utility>

#include "focus/wayland/wlroots_focus_watcher.h"

namespace joycon::webgui {

std::unique_ptr<FocusWatcher> StartLinuxFocusWatcher(const X11Session& session, FocusCallback onChange) {
    if (!session.waylandDisplay.empty()) {
        // Before X: XWayland alone would keep an X11 window's profile while a Wayland window is in front.
        std::string whyNot;
        if (auto watcher = StartWlrootsFocusWatcher(session.waylandDisplay, onChange, whyNot)) return watcher;
        if (session.display.empty()) return MakeUnavailableFocusWatcher(whyNot + "; " + kFocusByHand);
    }
    return StartX11FocusWatcher(session, std::move(onChange));
}

std::unique_ptr<FocusWatcher> StartFocusWatcher(FocusCallback onChange) {
    return StartLinuxFocusWatcher(CurrentX11Session(), std::move(onChange));
}

}  // namespace joycon::webgui
