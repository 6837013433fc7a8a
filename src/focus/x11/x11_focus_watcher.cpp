#include "focus/x11/x11_focus_watcher.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "focus/linux/process_executable.h"
#include "focus/x11/property_text.h"
#include "output/x11/x_display.h"

namespace joycon::webgui {
namespace {

// In 32-bit units: a title beyond 64 KiB is cut.
constexpr long kMaxPropertyLength = 16384;

struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;                  // format 8
    std::vector<unsigned long> values;  // format 32
};

// Nothing when the window is gone; a missing property has type None. The process-wide error
// handler (XDisplay) ignores the BadWindow this causes.
std::optional<Property> ReadProperty(Display* display, Window window, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, kMaxPropertyLength, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
        return std::nullopt;
    }
    Property property{type, format, {}, {}};
    if (data) {
        if (format == 8) property.bytes.assign(reinterpret_cast<const char*>(data), count);
        // Xlib hands format-32 data over as longs.
        if (format == 32) property.values.assign(reinterpret_cast<const unsigned long*>(data),
                                                 reinterpret_cast<const unsigned long*>(data) + count);
        XFree(data);
    }
    return property;
}

std::string WithoutTrailingNuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::string ShortHostName(std::string name) {
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// _NET_WM_PID counts in the process ids of the client's machine: a program shown from another
// host (ssh -X) names no local process.
bool RunsOnThisMachine(const std::string& clientMachine) {
    if (clientMachine.empty() || clientMachine == "localhost") return true;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return true;
    return ShortHostName(clientMachine) == ShortHostName(host);
}

class X11FocusWatcher final : public FocusWatcher {
public:
    X11FocusWatcher(std::unique_ptr<XDisplay> display, int wake, std::string note, FocusCallback onChange)
        : display_(std::move(display)), wake_(wake), onChange_(std::move(onChange)) {
        availability_ = {true, "x11", std::move(note)};
        displayName_ = display_->Name();
        Display* x = display_->Get();
        root_ = DefaultRootWindow(x);
        netActiveWindow_ = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
        netWmName_ = XInternAtom(x, "_NET_WM_NAME", False);
        netWmPid_ = XInternAtom(x, "_NET_WM_PID", False);
        utf8String_ = XInternAtom(x, "UTF8_STRING", False);
        thread_ = std::thread([this] { Run(); });
    }

    ~X11FocusWatcher() override {
        const std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::close(wake_);
    }

    FocusAvailability Availability() const override {
        std::lock_guard lock(mutex_);
        return availability_;
    }

private:
    void Run() {
        Display* x = display_->Get();
        XSelectInput(x, root_, PropertyChangeMask);
        Follow(ActiveWindow());
        for (;;) {
            bool activeMoved = false;
            bool followedChanged = false;
            while (!display_->Lost() && XPending(x) > 0) {
                XEvent event;
                XNextEvent(x, &event);
                if (event.type != PropertyNotify) continue;
                const XPropertyEvent& change = event.xproperty;
                if (change.window == root_ && change.atom == netActiveWindow_) activeMoved = true;
                if (change.window == followed_ && Describes(change.atom)) followedChanged = true;
            }
            if (display_->Lost()) {
                std::lock_guard lock(mutex_);
                availability_ = {false, "none", "Lost the connection to X display " + displayName_ + "; " + kFocusByHand};
                // Xlib leaves a lost display locked to the thread that found it lost: only this
                // thread can still close it.
                display_.reset();
                return;
            }
            // Both: an active window that is no window keeps the last one, whose title may have changed.
            if (activeMoved) Follow(ActiveWindow());
            if (followedChanged) Report(Describe(followed_));
            // Replies read while handling may have brought more events along: look before sleeping.
            if (activeMoved || followedChanged) continue;

            pollfd waits[2] = {{ConnectionNumber(x), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
            if (waits[1].revents != 0) return;
        }
    }

    bool Describes(Atom atom) const {
        return atom == netWmName_ || atom == XA_WM_NAME || atom == XA_WM_CLASS || atom == netWmPid_ ||
               atom == XA_WM_CLIENT_MACHINE;
    }

    Window ActiveWindow() const {
        const auto active = ReadProperty(display_->Get(), root_, netActiveWindow_);
        if (!active || active->type != XA_WINDOW || active->values.empty()) return None;
        return active->values.front();
    }

    // Listens to the new active window's properties (its title) instead of the old one's.
    void Follow(Window window) {
        // None while focus moves or the desktop has it; the root if a window manager says so.
        if (window == None || window == root_) return;
        if (window == followed_) {
            Report(Describe(window));
            return;
        }
        Display* x = display_->Get();
        // Before reading, so that no change after the read goes unnoticed.
        XSelectInput(x, window, PropertyChangeMask);
        auto described = Describe(window);
        if (!described) return;  // gone already: the last window stays followed
        if (followed_ != None) XSelectInput(x, followed_, NoEventMask);
        followed_ = window;
        Report(std::move(described));
    }

    void Report(std::optional<FocusedWindow> described) {
        if (!described || described == last_) return;
        last_ = std::move(described);
        if (onChange_) onChange_(*last_);
    }

    std::string Text(const Property& property) const {
        const std::string bytes = WithoutTrailingNuls(property.bytes);
        // STRING is Latin-1; COMPOUND_TEXT is read the same way, which keeps its ASCII right.
        return property.type == utf8String_ ? ValidUtf8(bytes) : Utf8FromLatin1(bytes);
    }

    // Nothing when the window is gone.
    std::optional<FocusedWindow> Describe(Window window) const {
        Display* x = display_->Get();
        const auto wmClass = ReadProperty(x, window, XA_WM_CLASS);
        if (!wmClass) return std::nullopt;
        FocusedWindow described;
        if (wmClass->format == 8) {
            // "instance\0class\0"
            const std::string& bytes = wmClass->bytes;
            const std::size_t end = bytes.find('\0');
            described.instance = Text({wmClass->type, 8, bytes.substr(0, end), {}});
            if (end != std::string::npos) described.windowClass = Text({wmClass->type, 8, bytes.substr(end + 1), {}});
        }
        const auto netName = ReadProperty(x, window, netWmName_);
        if (netName && netName->type == utf8String_ && netName->format == 8) {
            described.title = Text(*netName);
        } else if (const auto name = ReadProperty(x, window, XA_WM_NAME); name && name->format == 8) {
            described.title = Text(*name);
        }
        const auto pid = ReadProperty(x, window, netWmPid_);
        if (pid && pid->type == XA_CARDINAL && !pid->values.empty()) {
            const auto machine = ReadProperty(x, window, XA_WM_CLIENT_MACHINE);
            const std::string host = machine && machine->format == 8 ? WithoutTrailingNuls(machine->bytes) : "";
            if (RunsOnThisMachine(host)) described.executable = ValidUtf8(ProcessExecutableName(pid->values.front()));
        }
        return described;
    }

    std::unique_ptr<XDisplay> display_;
    int wake_;  // eventfd: written once, by the destructor
    FocusCallback onChange_;
    std::string displayName_;
    mutable std::mutex mutex_;
    FocusAvailability availability_;

    // The watcher thread's own from here on.
    Window root_ = None;
    Window followed_ = None;
    Atom netActiveWindow_ = None;
    Atom netWmName_ = None;
    Atom netWmPid_ = None;
    Atom utf8String_ = None;
    std::optional<FocusedWindow> last_;
    std::thread thread_;
};

}  // namespace

X11Session CurrentX11Session() {
    const auto value = [](const char* name) {
        const char* text = std::getenv(name);
        return std::string(text ? text : "");
    };
    return {value("DISPLAY"), value("WAYLAND_DISPLAY"), value("XDG_CURRENT_DESKTOP")};
}

std::unique_ptr<FocusWatcher> StartX11FocusWatcher(const X11Session& session, FocusCallback onChange) {
    if (session.display.empty()) {
        if (!session.waylandDisplay.empty()) {
            return MakeUnavailableFocusWatcher(std::string("This Wayland session does not tell which window has the "
                                                           "focus; ") + kFocusByHand);
        }
        return MakeUnavailableFocusWatcher(std::string("There is no X display (DISPLAY is not set), so the focused "
                                                       "window is unknown; ") + kFocusByHand);
    }
    std::string error;
    auto display = XDisplay::Open(session.display, error);
    if (!display) {
        return MakeUnavailableFocusWatcher("X display " + session.display + " cannot be opened, so the focused " +
                                           "window is unknown; " + kFocusByHand);
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return MakeUnavailableFocusWatcher(std::string("No wake-up descriptor for the focus watcher; ") + kFocusByHand);
    }
    std::string note;
    if (!session.waylandDisplay.empty()) {
        note = "This Wayland session shows only the windows of X11 programs (XWayland): while a Wayland program "
               "has the focus, the last X11 window counts.";
    }
    return std::make_unique<X11FocusWatcher>(std::move(display), wake, std::move(note), std::move(onChange));
}

}  // namespace joycon::webgui
