/*
 * Turns output records into fake X input through the XTEST extension. Send takes the mutex,
 * dispatches on the record's kind and flushes the requests to the server; the key and button
 * helpers rely on that lock being held. Held keys and buttons are remembered, so repeated presses
 * and stray releases send nothing and the destructor can let go of whatever is still down. Wheel
 * movement collects until it makes whole notches.
 */
#include "output/x11/xtest_output_backend.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

#include "output/x11/x_keysyms.h"

namespace joycon::webgui {
namespace {

constexpr std::int32_t kWheelNotch = 120;
constexpr unsigned int kWheelAway = 4;
constexpr unsigned int kWheelTowards = 5;

// Our button numbers to X's: left 1, right 3, middle 2.
unsigned int XButton(std::int32_t button) {
    // 0 means no X button; Send drops such a record.
    switch (button) {
        case 0: return 1;
        case 1: return 3;
        case 2: return 2;
        default: return 0;
    }
}

}  // namespace

std::shared_ptr<XTestOutputBackend> XTestOutputBackend::Open(const std::string& displayName, std::string& error) {
    auto display = XDisplay::Open(displayName, error);
    if (!display) return nullptr;
    int event = 0, errorBase = 0, major = 0, minor = 0;
    // When this fails, returning destroys the XDisplay, which closes the connection again.
    if (!XTestQueryExtension(display->Get(), &event, &errorBase, &major, &minor)) {
        error = "X display " + display->Name() + " has no XTEST extension";
        return nullptr;
    }
    return std::shared_ptr<XTestOutputBackend>(new XTestOutputBackend(std::move(display)));
}

// repeat_ is read through display_, so display_ must stay declared before repeat_ in the class.
XTestOutputBackend::XTestOutputBackend(std::unique_ptr<XDisplay> display)
    : display_(std::move(display)), repeat_(display_->KeyboardRepeat()) {}

XTestOutputBackend::~XTestOutputBackend() {
    std::lock_guard lock(mutex_);
    ReleaseAll();
}

// Takes no lock itself; the caller must hold mutex_.
void XTestOutputBackend::ReleaseAll() {
    if (display_->Lost()) return;
    Display* display = display_->Get();
    for (const auto code : heldKeys_) XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (const auto button : heldButtons_) XTestFakeButtonEvent(display, button, False, CurrentTime);
    heldKeys_.clear();
    heldButtons_.clear();
    // Waits for the server to process the releases, because the destructor closes the connection
    // right after this.
    XSync(display, False);
}

void XTestOutputBackend::Send(const OutputRecord& record) {
    std::lock_guard lock(mutex_);
    if (display_->Lost()) return;
    Display* display = display_->Get();
    switch (record.kind) {
        case OutputKind::Key: SendKey(record.key, record.down); break;
        case OutputKind::Button: {
            const auto button = XButton(record.button);
            if (button != 0) SendButton(button, record.down);
            break;
        }
        case OutputKind::Move:
            if (record.dx == 0 && record.dy == 0) return;
            XTestFakeRelativeMotionEvent(display, record.dx, record.dy, CurrentTime);
            break;
        case OutputKind::Wheel: {
            // X knows only whole notches, as presses of buttons 4 and 5; the rest waits.
            const std::int64_t total = std::int64_t{wheelRemainder_} + record.delta;
            // Division truncates towards zero and the remainder keeps its sign, so both directions
            // behave alike. With 100 left over, a delta of 50 makes 150: one notch is sent and 30
            // stays. A total of -150 sends one notch the other way and keeps -30.
            const std::int64_t notches = total / kWheelNotch;
            wheelRemainder_ = static_cast<std::int32_t>(total % kWheelNotch);
            // With zero notches the choice of button is irrelevant, since the loop below does not
            // run.
            const unsigned int button = notches > 0 ? kWheelAway : kWheelTowards;
            for (std::int64_t i = 0; i < std::llabs(notches); ++i) {
                XTestFakeButtonEvent(display, button, True, CurrentTime);
                XTestFakeButtonEvent(display, button, False, CurrentTime);
            }
            break;
        }
    }
    // Xlib buffers requests; without the flush, input could sit in the buffer until a later call.
    XFlush(display);
}

void XTestOutputBackend::Settle() {
    std::lock_guard lock(mutex_);
    if (!display_->Lost()) XSync(display_->Get(), False);
}

void XTestOutputBackend::SendKey(std::uint16_t virtualKey, bool down) {
    Display* display = display_->Get();
    // A changed keyboard mapping arrives as an event; without it the cached mapping goes stale.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
    // Reading may have found the connection gone; Xlib's keymap is unusable after that.
    if (display_->Lost()) return;
    const auto keysym = KeysymForVirtualKey(virtualKey);
    if (!keysym) return;
    // Held state is kept per key code, so virtual keys that share a keysym, such as 0x10 and 0xA0,
    // count as one held key.
    const unsigned int code = XKeysymToKeycode(display, *keysym);
    if (code == 0) return;  // the server's keymap has no key for it
    if (down) {
        // The X server repeats a held key itself, at its own rate; a second press would only
        // double the repeats.
        if (!heldKeys_.insert(code).second) return;
    } else if (heldKeys_.erase(code) == 0) {
        return;
    }
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

void XTestOutputBackend::SendButton(unsigned int button, bool down) {
    // insert reports false for a button already down and erase returns 0 for one not held; in
    // either case there is no change to send.
    if (down ? !heldButtons_.insert(button).second : heldButtons_.erase(button) == 0) return;
    XTestFakeButtonEvent(display_->Get(), button, down ? True : False, CurrentTime);
}

// The timing was read once, when the backend was constructed; nothing is returned if that reading
// failed.
std::optional<std::uint64_t> XTestOutputBackend::RepeatDelayMs() const {
    if (!repeat_) return std::nullopt;
    return repeat_->delayMs;
}

std::optional<std::uint64_t> XTestOutputBackend::RepeatIntervalMs() const {
    if (!repeat_) return std::nullopt;
    return repeat_->intervalMs;
}

}  // namespace joycon::webgui
