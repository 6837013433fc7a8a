/*
 * Records the input events that reach a full-screen window and answers queries about the server's
 * input state. The constructor must get a connection and a focused window first, which Ok()
 * reports; the other methods use the connection without checking it. Collect moves events from
 * Xlib's queue into pending_ and hands that list over, so each event is returned once. The query
 * methods ask the server directly and leave pending_ alone.
 */
#include "linux/x_observer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>

namespace joycon::testing {

XObserver::XObserver(const std::string& name) {
    display_ = XOpenDisplay(name.c_str());
    // Leaves both members at their defaults, so Ok() is false.
    if (!display_) return;
    // Key repeats then arrive as presses alone, without a release before each.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display_, True, &detectable);
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from redirecting the map request or moving the window away from the
    // origin.
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0,
                            static_cast<unsigned int>(DisplayWidth(display_, screen)),
                            static_cast<unsigned int>(DisplayHeight(display_, screen)), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XEvent event;
    // Focus can only go to a viewable window; setting it before the map has taken effect would
    // raise a BadMatch error.
    XWindowEvent(display_, window_, StructureNotifyMask, &event);  // MapNotify
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    // Passing True discards events queued during setup, so the first Collect starts empty.
    XSync(display_, True);
}

XObserver::~XObserver() {
    if (display_) XCloseDisplay(display_);
}

// The queue is drained before each call of done, so the result may hold more events than done
// asked for. Even a zero timeout gets one drain and one check.
std::vector<ObservedEvent> XObserver::Collect(const std::function<bool(const std::vector<ObservedEvent>&)>& done,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // XPending also flushes buffered requests and sees events Xlib has already read, which
        // poll on the socket would miss.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            switch (event.type) {
                case KeyPress:
                case KeyRelease:
                    pending_.push_back(
                        {event.type, event.xkey.keycode, event.xkey.x_root, event.xkey.y_root, event.xkey.time});
                    break;
                case ButtonPress:
                case ButtonRelease:
                    pending_.push_back({event.type, event.xbutton.button, event.xbutton.x_root,
                                        event.xbutton.y_root, event.xbutton.time});
                    break;
                case MotionNotify:
                    pending_.push_back(
                        {event.type, 0, event.xmotion.x_root, event.xmotion.y_root, event.xmotion.time});
                    break;
                default: break;
            }
        }
        if (done && done(pending_)) break;
        // The cast drops fractions, so less than a millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Each wait lasts at most 20 ms: with 3000 ms left it polls for 20, with 7 left for 7.
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(std::min<long>(left.count(), 20)));
    }
    // Leaves pending_ empty for the next call.
    return std::exchange(pending_, {});
}

std::vector<ObservedEvent> XObserver::CollectFor(std::chrono::milliseconds timeout) {
    return Collect({}, timeout);
}

unsigned int XObserver::Keycode(unsigned long keysym) const { return XKeysymToKeycode(display_, keysym); }

std::vector<unsigned int> XObserver::HeldKeycodes() const {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    std::vector<unsigned int> held;
    // The server reports 256 keys as one bit each in 32 bytes: key code 38 is bit 6 of byte 4.
    // Counting upwards makes the result ascending, which callers can rely on when comparing lists.
    for (unsigned int code = 0; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8))) held.push_back(code);
    }
    return held;
}

unsigned int XObserver::PointerMask() const {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return mask;
}

std::pair<int, int> XObserver::Pointer() const {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return {rootX, rootY};
}

void XObserver::WarpPointer(int x, int y) {
    // With no source window and the root as destination, x and y are absolute root coordinates.
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
    // Drops the motion event the warp causes, along with anything else still pending.
    CollectFor(std::chrono::milliseconds(20));
}

std::size_t CountEvents(const std::vector<ObservedEvent>& events, int type, unsigned int detail) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const ObservedEvent& e) {
        return e.type == type && e.detail == detail;
    }));
}

}  // namespace joycon::testing
