#pragma once
// Platform seam: following which application window has the keyboard focus, for automatic
// profiles. Each platform defines StartFocusWatcher in its own folder (linux/ choosing between
// gnome/, kwin/, wayland/ and x11/, windows/); where the session cannot tell, the watcher it returns is
// unavailable and says why.

#include <functional>
#include <memory>
#include <string>

#include "focus/focused_window.h"

namespace joycon::webgui {

struct FocusAvailability {
    bool available = false;
    std::string backend = "none";  // "wlroots", "kwin", "gnome-shell", "x11", "windows"; "none" whenever not available
    std::string reason;            // why not available; when available, a limit worth telling, or empty
};

class FocusWatcher {
public:
    virtual ~FocusWatcher() = default;
    // Safe from any thread. A watcher may become unavailable later (its X server went away), and one
    // that follows a desktop shell on the session bus available again when the shell comes back.
    virtual FocusAvailability Availability() const = 0;
};

// Ends every reason the focus is not followed.
inline constexpr char kFocusByHand[] = "profiles switch by hand or from the controller.";

using FocusCallback = std::function<void(const FocusedWindow&)>;

// Starts watching on a thread of its own (owned and joined by the returned object); calls onChange
// once with the window focused at start (when known) and then on every change of the focused window
// or of its title. Never returns null: where the session cannot tell (Wayland without X, no display,
// a build without a backend) the watcher says so in Availability().reason and never calls back.
//
// onChange runs on the watcher's thread, never after the watcher's destructor returned, and must
// not destroy the watcher. A moment with no focused window (the desktop, a switch in progress) is
// not reported: the last window stays. Equal consecutive windows are reported once.
std::unique_ptr<FocusWatcher> StartFocusWatcher(FocusCallback onChange);

// A watcher that never calls back, with the reason; for backends that cannot follow the focus
// and for builds without one.
std::unique_ptr<FocusWatcher> MakeUnavailableFocusWatcher(std::string reason);

}  // namespace joycon::webgui
