#pragma once
// KDE Plasma (KWin 5 and 6): a script loaded into KWin over the session bus reports the active
// window to the program; it goes when the program ends, and is loaded again when KWin restarts.

#include <memory>
#include <string>

#include "focus/focus_watcher.h"

namespace joycon::webgui {

// Null, with whyNot set, when there is no session bus; otherwise a watcher that waits for KWin
// while it is not on the bus.
std::unique_ptr<FocusWatcher> StartKWinFocusWatcher(const FocusCallback& onChange, std::string& whyNot);

}  // namespace joycon::webgui
