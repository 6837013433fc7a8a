// The focused window through X11, on a private X server with no window manager: the test plays the
// window manager itself by setting _NET_ACTIVE_WINDOW on the root window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "focus/x11/property_text.h"
#include "focus/x11/x11_focus_watcher.h"
#include "linux/x_test_support.h"
#include "linux/xvfb_server.h"

namespace joycon::webgui {

// Kept outside the unnamed namespace so that GoogleTest's argument-dependent lookup finds it
// beside FocusedWindow and failures print readable text.
void PrintTo(const FocusedWindow& window, std::ostream* out) {
    *out << "{class \"" << window.windowClass << "\", instance \"" << window.instance << "\", title \""
         << window.title << "\", executable \"" << window.executable << "\"}";
}

namespace {

using namespace std::chrono_literals;
using testing::SharedXvfb;
using ::testing::HasSubstr;

// The programs' windows and the window manager, over one connection of their own.
class FakeDesktop {
public:
    // XOpenDisplay returns null when the server cannot be reached. The other methods use the
    // connection unchecked, so tests assert Ok() first.
    explicit FakeDesktop(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
    ~FakeDesktop() {
        if (x_) XCloseDisplay(x_);
    }
    // A copy would close the same connection twice.
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    bool Ok() const { return x_ != nullptr; }
    Window Root() const { return DefaultRootWindow(x_); }

    // Never mapped: only its properties matter.
    Window Create(const char* instance, const char* windowClass) {
        const Window window = XCreateSimpleWindow(x_, Root(), 0, 0, 10, 10, 0, 0, 0);
        // XClassHint has non-const members, but XSetClassHint only reads them. The server keeps
        // both in WM_CLASS, instance first and class second.
        XClassHint hint{const_cast<char*>(instance), const_cast<char*>(windowClass)};
        XSetClassHint(x_, window, &hint);
        // Xlib queues requests on the client side. The watcher listens on another connection and
        // sees nothing until they are flushed.
        XFlush(x_);
        return window;
    }
    void SetTitle(Window window, const std::string& utf8) {
        SetText(window, XInternAtom(x_, "_NET_WM_NAME", False), XInternAtom(x_, "UTF8_STRING", False), utf8);
    }
    void SetLegacyTitle(Window window, const std::string& latin1) { SetText(window, XA_WM_NAME, XA_STRING, latin1); }
    void SetProcess(Window window, unsigned long pid, const std::string& machine) {
        // For format 32 Xlib reads an array of long, even where long has 64 bits, so a 32-bit
        // variable here would be read past its end.
        const long value = static_cast<long>(pid);
        XChangeProperty(x_, window, XInternAtom(x_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        // A process id means something only on its own host, so the two are set together. The
        // flush in SetText sends the id as well.
        SetText(window, XA_WM_CLIENT_MACHINE, XA_STRING, machine);
    }
    void Activate(Window window) {
        const long value = static_cast<long>(window);
        XChangeProperty(x_, Root(), XInternAtom(x_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XFlush(x_);
    }
    void Destroy(Window window) {
        XDestroyWindow(x_, window);
        // XSync waits until the server has carried out the request, so the window is really gone
        // when the test names it as active.
        XSync(x_, False);
    }

private:
    void SetText(Window window, Atom property, Atom type, const std::string& text) {
        // Format 8 counts bytes, and the size leaves out the terminating zero, as text properties
        // carry their length.
        XChangeProperty(x_, window, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XFlush(x_);
    }

    Display* x_;
};

// Hands the watcher's reports to the test thread in order of arrival. The callback captures this,
// so the recorder has to outlive the watcher; the tests declare it first.
class FocusRecorder {
public:
    FocusCallback Callback() {
        return [this](const FocusedWindow& window) {
            std::lock_guard lock(mutex_);
            reports_.push_back(window);
            arrived_.notify_all();
        };
    }

    // The report after the ones already taken; nothing when none comes in time.
    std::optional<FocusedWindow> Next() {
        std::unique_lock lock(mutex_);
        // The predicate counts reports beyond those taken, so one that arrived before this call is
        // returned at once and a spurious wake-up is ignored.
        if (!arrived_.wait_for(lock, 10s, [&] { return reports_.size() > taken_; })) return std::nullopt;
        return reports_[taken_++];
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<FocusedWindow> reports_;
    std::size_t taken_ = 0;
};

std::string HostName() {
    // Zero-filled and one byte longer than the length passed below, because gethostname need not
    // terminate a name it cuts short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Every step's report is the next one: a step that should report nothing (a title change of a
// window without the focus, an unchanged title, no window) is followed by one that does.
TEST(X11FocusWatcher, FollowsTheActiveWindowAndItsTitle) {
    ASSERT_TRUE(SharedXvfb().Started());
    FakeDesktop desktop(SharedXvfb().Display());
    ASSERT_TRUE(desktop.Ok());
    const auto self = static_cast<unsigned long>(::getpid());
    const Window editor = desktop.Create("gimp-2.10", "Gimp-2.10");
    desktop.SetTitle(editor, "Bild \xE2\x80\x93 GIMP");
    desktop.SetProcess(editor, self, HostName());
    const Window terminal = desktop.Create("xterm", "XTerm");
    desktop.SetLegacyTitle(terminal, "Caf\xE9");
    const Window remote = desktop.Create("remote", "Remote");
    desktop.SetTitle(remote, "shown over ssh -X");
    desktop.SetProcess(remote, self, "elsewhere.invalid");
    // The editor is active before the watcher starts, so the first report must come from the state
    // found at start, not from a change.
    desktop.Activate(editor);

    FocusRecorder recorder;
    const auto watcher = StartX11FocusWatcher({SharedXvfb().Display(), "", ""}, recorder.Callback());
    const auto availability = watcher->Availability();
    EXPECT_TRUE(availability.available);
    EXPECT_EQ(availability.backend, "x11");
    EXPECT_EQ(availability.reason, "");

    // The test program itself stands for the editor's process.
    EXPECT_EQ(recorder.Next(), (FocusedWindow{"Gimp-2.10", "gimp-2.10", "Bild \xE2\x80\x93 GIMP", "unit_linux"}));

    desktop.Activate(terminal);
    // The single byte 0xE9 is é in Latin-1 and becomes the two bytes 0xC3 0xA9 in UTF-8.
    EXPECT_EQ(recorder.Next(), (FocusedWindow{"XTerm", "xterm", "Caf\xC3\xA9", ""})) << "WM_NAME is Latin-1";

    desktop.SetLegacyTitle(terminal, "vim");
    EXPECT_EQ(recorder.Next(), (FocusedWindow{"XTerm", "xterm", "vim", ""}));

    // The editor has no focus now. A report for this title would be taken by the Next() below and
    // fail the comparison.
    desktop.SetTitle(editor, "Other \xE2\x80\x93 GIMP");
    desktop.SetTitle(terminal, "vim \xE2\x9C\x93");
    EXPECT_EQ(recorder.Next(), (FocusedWindow{"XTerm", "xterm", "vim \xE2\x9C\x93", ""})) << "_NET_WM_NAME first";

    // What a window manager may name instead of a window leaves the last window focused and followed.
    const Window gone = desktop.Create("gone", "Gone");
    // This leaves an id that names no window. Asking the server about it raises BadWindow, and
    // Xlib's default handler for that ends the process, so the watcher has to cope with the error.
    desktop.Destroy(gone);
    const std::vector<std::pair<const char*, Window>> noWindows{
        {"a window already gone", gone}, {"no window", None}, {"the root window", desktop.Root()}};
    for (const auto& [name, active] : noWindows) {
        SCOPED_TRACE(name);
        desktop.Activate(active);
        const std::string title = std::string("vim, after ") + name;
        // The terminal is renamed while the root property names something else. Its report shows
        // that it is still followed, and that the activation itself reported nothing.
        desktop.SetTitle(terminal, title);
        EXPECT_EQ(recorder.Next(), (FocusedWindow{"XTerm", "xterm", title, ""}));
    }

    desktop.Activate(remote);
    EXPECT_EQ(recorder.Next(), (FocusedWindow{"Remote", "remote", "shown over ssh -X", ""}))
        << "a process id of another host names no local program";

    // The title set while the editor was in the background is read when it gets the focus back.
    desktop.Activate(editor);
    EXPECT_EQ(recorder.Next(), (FocusedWindow{"Gimp-2.10", "gimp-2.10", "Other \xE2\x80\x93 GIMP", "unit_linux"}));

    // Setting the same text still makes the server send a property change, but it must not become
    // a report: the next one has to be the title with the bad byte.
    desktop.SetTitle(editor, "Other \xE2\x80\x93 GIMP");
    desktop.SetTitle(editor, "bad \xFF byte");
    EXPECT_EQ(recorder.Next(), (FocusedWindow{"Gimp-2.10", "gimp-2.10", "bad \xEF\xBF\xBD byte", "unit_linux"}));
}

TEST(X11FocusWatcher, AvailabilityFollowsTheSession) {
    ASSERT_TRUE(SharedXvfb().Started());
    const std::string x = SharedXvfb().Display();
    struct Case {
        const char* name;
        X11Session session;
        bool available;
        const char* backend;
        const char* reasonPart;  // empty: no reason at all
    };
    const std::vector<Case> cases{
        {"Wayland without X", {"", "wayland-0", ""}, false, "none",
         "This Wayland session does not tell which window has the focus; profiles switch by hand or from the "
         "controller."},
        {"no display at all", {"", "", ""}, false, "none", "DISPLAY is not set"},
        {"a display that does not answer", {":4999", "", ""}, false, "none", ":4999 cannot be opened"},
        {"X", {x, "", ""}, true, "x11", ""},
        {"XWayland", {x, "wayland-0", ""}, true, "x11", "only the windows of X11 programs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The watcher is a temporary and is destroyed at the end of this statement, so each case
        // also starts and stops one. The availability is a copy that outlives it.
        const auto availability = StartX11FocusWatcher(c.session, [](const FocusedWindow&) {})->Availability();
        EXPECT_EQ(availability.available, c.available);
        EXPECT_EQ(availability.backend, c.backend);
        // Every string contains the empty string, so HasSubstr would accept any reason here; the
        // empty case needs equality.
        if (std::string(c.reasonPart).empty()) {
            EXPECT_EQ(availability.reason, "");
        } else {
            EXPECT_THAT(availability.reason, HasSubstr(c.reasonPart));
        }
        if (!c.available) {
            EXPECT_THAT(availability.reason, HasSubstr("profiles switch by hand"));
        }
    }
}

TEST(X11FocusWatcher, ALostServerMakesItUnavailableAndItStillStops) {
    // A private server, because stopping the shared one would break the tests that run after this.
    testing::XvfbServer server;
    ASSERT_TRUE(server.Started());
    FocusRecorder recorder;
    std::unique_ptr<FocusWatcher> watcher;
    {
        // The desktop's own connection must close before the server stops: Xlib's default I/O
        // error handler ends the process when a connection is lost.
        FakeDesktop desktop(server.Display());
        ASSERT_TRUE(desktop.Ok());
        desktop.Activate(desktop.Create("xterm", "XTerm"));
        watcher = StartX11FocusWatcher({server.Display(), "", ""}, recorder.Callback());
        // Waiting for a report proves that the watcher is connected and following before the
        // server goes away.
        ASSERT_TRUE(recorder.Next());
    }
    server.Stop();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The watcher notices the loss in its own time, so the state is polled, for at most ten
    // seconds, instead of being read once.
    while (watcher->Availability().available && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const auto availability = watcher->Availability();
    EXPECT_FALSE(availability.available);
    EXPECT_EQ(availability.backend, "none");
    EXPECT_THAT(availability.reason, HasSubstr("Lost the connection to X display " + server.Display()));
    // Stopped explicitly after the loss, so that a watcher that cannot end without its server
    // hangs here.
    watcher.reset();
}

TEST(X11FocusWatcher, PropertyTextBecomesValidUtf8) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::string bad = "\xEF\xBF\xBD";
    // Each byte that fits no valid sequence gets its own U+FFFD: the cut "\xE2\x80" gives two, the
    // surrogate three and the value above the range four. Text after a bad byte is kept, as the z
    // shows.
    const std::vector<Case> cases{
        {"ASCII and well-formed sequences of every length", "a\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xAE",
         "a\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xAE"},
        {"a sequence cut at the end", "ab\xE2\x80", "ab" + bad + bad},
        {"a lone continuation byte", "a\x80z", "a" + bad + "z"},
        {"an overlong form", "\xC0\xAF", bad + bad},
        {"a surrogate", "\xED\xA0\x80", bad + bad + bad},
        {"above U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidUtf8(c.in), c.out);
    }
    // A Latin-1 byte from 0x80 up splits into two: 0xFF gives 0xC0 plus its top two bits, 0xC3,
    // then 0x80 plus its low six bits, 0xBF.
    EXPECT_EQ(Utf8FromLatin1("Caf\xE9 \xFF"), "Caf\xC3\xA9 \xC3\xBF");
}

}  // namespace
}  // namespace joycon::webgui
