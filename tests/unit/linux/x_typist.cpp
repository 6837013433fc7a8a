/*
 * Acts as a second X client that injects keys and probes the keyboard grab. Each operation ends in
 * XSync, so the server has processed its requests before the caller goes on. The grab methods need
 * an open connection, so Ok() has to be checked first.
 */
#include "linux/x_typist.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>

namespace joycon::testing {

Typist::Typist(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

Typist::~Typist() {
    if (display_) XCloseDisplay(display_);
}

bool Typist::WaitForForeignGrab(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Our own grab would not make TryGrab fail, so a failure points to another client.
        if (!TryGrab()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool Typist::TryGrab() {
    const int status =
        XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // Ends the probe's own grab at once; this would also end one taken earlier through Grab.
    if (status == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return status == GrabSuccess;
}

void Typist::Grab() {
    XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(display_, False);
}

void Typist::Ungrab() {
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
}

void Typist::Type(const std::vector<unsigned long>& keysyms) {
    // Earlier keys stay down while later ones are pressed, which is how Shift applies to the digit
    // after it.
    for (const auto keysym : keysyms) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, 0);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, 0);
    }
    XSync(display_, False);
}

void Typist::SetNumLock(bool on) {
    // Num Lock has no fixed modifier bit, so the keyboard map is asked for it. Only bits in this
    // mask change; other locks stay as they are.
    const unsigned int mask = XkbKeysymToModifiers(display_, XK_Num_Lock);
    XkbLockModifiers(display_, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(display_, False);
}

}  // namespace joycon::testing
