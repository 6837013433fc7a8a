#pragma once
// GNOME Shell (43 and later) offers other programs no focus interface: our extension, shipped with
// the package, signals the focused window on the session bus. Without it enabled, the watcher says
// what to do, and follows the focus as soon as it is.

#include <memory>
#include <string>

#include "focus/focus_watcher.h"

namespace joycon::webgui {

// Null, with whyNot set, when there is no session bus; otherwise a watcher that waits for GNOME
// Shell and the extension while they are not there.
std::unique_ptr<FocusWatcher> StartGnomeShellFocusWatcher(const FocusCallback& onChange, std::string& whyNot);

}  // namespace joycon::webgui
