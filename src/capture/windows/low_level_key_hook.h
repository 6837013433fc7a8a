#pragma once
// Windows: the key capture's view of the keyboard, as a system-wide low-level keyboard hook
// (WH_KEYBOARD_LL) on a thread of its own. Key-downs the capture acts on are swallowed while the
// hook lasts; modifiers, Pause, Print Screen and the Windows keys reach the focused application,
// so that Shift+A captures A without holding back the Shift.

#include "capture/key_capture.h"

namespace joycon::webgui {

// A fresh hook per capture, for SetKeyHookFactory.
KeyHookFactory MakeLowLevelKeyHookFactory();

}  // namespace joycon::webgui
