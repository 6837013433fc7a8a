/*
 * Reads key-downs through a keyboard grab on an X connection opened for one capture. Install opens
 * the connection and takes the grab, WaitKeyDown turns key presses into virtual-key codes, and
 * Uninstall gives both back. The connection's presence marks the hook as installed, so a repeated
 * Uninstall does nothing.
 */
#include "capture/x11/x11_key_hook.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <thread>

#include "output/x11/x_keysyms.h"

namespace joycon::webgui {
namespace {

// Another client's grab (an open menu, a screen locker) may be released a moment later.
constexpr int kGrabAttempts = 10;
constexpr auto kGrabRetryPause = std::chrono::milliseconds(20);

}  // namespace

X11KeyHook::X11KeyHook(std::string displayName) : displayName_(std::move(displayName)) {}

X11KeyHook::~X11KeyHook() { Uninstall(); }

bool X11KeyHook::Install() {
    std::string error;
    display_ = XDisplay::Open(displayName_, error);
    if (!display_) return false;
    Display* display = display_->Get();
    // The first attempt has no pause before it, so a keyboard held throughout costs nine pauses,
    // 180 ms, before Install gives up.
    for (int attempt = 0; attempt < kGrabAttempts && !grabbed_; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kGrabRetryPause);
        grabbed_ = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                                 CurrentTime) == GrabSuccess;
    }
    if (!grabbed_) {
        display_.reset();
        return false;
    }
    numLockMask_ = XkbKeysymToModifiers(display, XK_Num_Lock);
    return true;
}

std::optional<std::uint16_t> X11KeyHook::WaitKeyDown(Clock::time_point deadline) {
    // Capture asks again after an empty answer, so returning at once on a dead connection would
    // make it spin until the deadline.
    if (!display_ || display_->Lost()) {
        std::this_thread::sleep_until(deadline);
        return std::nullopt;
    }
    Display* display = display_->Get();
    for (;;) {
        // Xlib may already have read events into its own queue, where poll cannot see them, so the
        // queue is emptied before each poll.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            if (event.type != KeyPress) continue;
            // Only Num Lock may choose the symbol: Shift+1 is the 1 key, a keypad key with Num
            // Lock on is its digit.
            KeySym keysym = NoSymbol;
            unsigned int consumed = 0;
            XkbLookupKeySym(display, static_cast<KeyCode>(event.xkey.keycode), event.xkey.state & numLockMask_,
                            &consumed, &keysym);
            // A key without a virtual key still ends the capture: 0xFF counts as Capture but has
            // no name, which gives "unsupported_key".
            return VirtualKeyForKeysym(static_cast<std::uint32_t>(keysym)).value_or(kUnnamedVirtualKey);
        }
        if (display_->Lost()) return std::nullopt;
        // Rounded up, so a remaining 0.4 ms polls for 1 ms instead of spinning with a timeout of
        // 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 100)));
    }
}

void X11KeyHook::Uninstall() {
    if (!display_) return;
    if (grabbed_ && !display_->Lost()) {
        XUngrabKeyboard(display_->Get(), CurrentTime);
        // Waits until the server has handled the ungrab, so the keyboard is free when Uninstall
        // returns.
        XSync(display_->Get(), False);
    }
    grabbed_ = false;
    display_.reset();
}

KeyHookFactory MakeX11KeyHookFactory(std::string displayName) {
    return [displayName = std::move(displayName)]() -> std::unique_ptr<IKeyHook> {
        return std::make_unique<X11KeyHook>(displayName);
    };
}

}  // namespace joycon::webgui
