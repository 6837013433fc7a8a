/*
 * Opens X server connections and reads the server's keyboard repeat timing. Opening first installs
 * the process-wide Xlib handlers, then ties a lost flag to the new connection. That flag is how a
 * dead connection becomes visible: KeyboardRepeat checks it before it talks to the server, and
 * holders of the raw display have to do the same.
 */
#include "output/x11/x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>

namespace joycon::webgui {
namespace {

int IgnoreProtocolError(Display*, XErrorEvent*) { return 0; }
int QuietIoError(Display*) { return 0; }

// By returning instead of exiting, this lets the failed Xlib call return to its caller, which then
// learns of the loss from the flag.
void MarkLost(Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

void PrepareXlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(IgnoreProtocolError);
        XSetIOErrorHandler(QuietIoError);
    });
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::Open(const std::string& name, std::string& error) {
    PrepareXlib();
    const std::string shown = name.empty() ? std::string(XDisplayName(nullptr)) : name;
    if (shown.empty()) {
        error = "no X display: DISPLAY is not set";
        return nullptr;
    }
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) {
        error = "cannot open X display " + shown;
        return nullptr;
    }
    // Xlib keeps the raw pointer to this flag, so the flag must outlive the display. The XDisplay
    // owns both, and its destructor closes the display before the member goes away.
    auto lost = std::make_shared<std::atomic<bool>>(false);
    XSetIOErrorExitHandler(display, MarkLost, lost.get());
    return std::unique_ptr<XDisplay>(new XDisplay(display, std::move(lost)));
}

XDisplay::XDisplay(_XDisplay* display, std::shared_ptr<std::atomic<bool>> lost)
    : display_(display), lost_(std::move(lost)) {}

XDisplay::~XDisplay() { XCloseDisplay(display_); }

std::string XDisplay::Name() const { return DisplayString(display_); }

std::optional<XRepeatTiming> XDisplay::KeyboardRepeat() const {
    if (Lost()) return std::nullopt;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor)) return std::nullopt;
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc) return std::nullopt;
    std::optional<XRepeatTiming> timing;
    // After clamping, an interval of 0 becomes 16 and a delay of 50 becomes 100.
    if (XkbGetControls(display_, XkbRepeatKeysMask, desc) == Success && desc->ctrls) {
        // A server may report an interval of 0 or absurd values; keep them in a sane range.
        timing = XRepeatTiming{std::clamp<std::uint64_t>(desc->ctrls->repeat_delay, 100, 5000),
                               std::clamp<std::uint64_t>(desc->ctrls->repeat_interval, 16, 2000)};
    }
    // True frees the whole description including its controls, so the component mask of 0 does not
    // matter.
    XkbFreeKeyboard(desc, 0, True);
    return timing;
}

}  // namespace joycon::webgui
