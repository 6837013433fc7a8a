/*
 * Follows the focused window of a wlroots compositor on a thread of its own. Follow sleeps on the
 * display and the wake descriptor, and dispatching calls the static listener functions, which
 * record each toplevel's changes in focus_; the done event then goes through Report to the
 * callback, on the watcher thread. When the connection breaks, Run marks the watcher unavailable,
 * drops the old proxies and waits in Reconnect for the socket to return. Only availability_ is
 * shared with other threads, under mutex_; the rest needs no lock because the thread starts last
 * in the constructor and is joined before cleanup.
 */
#include "focus/wayland/wlroots_focus_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "focus/toplevel_focus.h"
#include "focus/wayland/socket_appearance.h"
#include "focus/wayland/wlroots_connection.h"
#include "focus/x11/property_text.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace joycon::webgui {
namespace {

using Manager = zwlr_foreign_toplevel_manager_v1;
using Handle = zwlr_foreign_toplevel_handle_v1;

// A compositor back on its socket: how often, and how far apart, connecting is tried.
constexpr int kConnectAttempts = 20;
constexpr int kConnectRetryMs = 50;

static_assert(ToplevelFocus::kActivated == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED);
static_assert(ToplevelFocus::kMinimized == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED);

// The proxy's address serves as the key, so it is unique only while the proxy lives: an entry has
// to leave focus_ before its handle is destroyed and the address can be used again.
ToplevelFocus::Handle Key(Handle* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

class WlrootsFocusWatcher final : public FocusWatcher {
public:
    WlrootsFocusWatcher(WlrootsConnection connection, int wake, std::string name, FocusCallback onChange)
        : display_(connection.display), manager_(connection.manager), wake_(wake), name_(std::move(name)),
          onChange_(std::move(onChange)) {
        availability_ = {true, "wlroots", ""};
        // Set before the thread starts dispatching, since libwayland drops events for a proxy that
        // has no listener.
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
        thread_ = std::thread([this] { Run(); });
    }

    ~WlrootsFocusWatcher() override {
        const std::uint64_t one = 1;
        // Nobody reads the eventfd, so it stays readable after this write: the thread sees it at
        // its next poll even if it was busy elsewhere. The connection may be torn down only after
        // the join, as the thread uses it until then.
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        Disconnect();
        ::close(wake_);
    }

    FocusAvailability Availability() const override {
        std::lock_guard lock(mutex_);
        return availability_;
    }

private:
    enum class Ended { Stopped, Lost };

    // The compositor followed until the program ends; a compositor gone is waited for to come back
    // on the same socket (a restart). One that stopped listing its windows is not.
    void Run() {
        while (Follow() == Ended::Lost) {
            Lost();
            Disconnect();
            if (!Reconnect()) return;
        }
    }

    Ended Follow() {
        for (;;) {
            // Prepared before sleeping, so that no event sits in the queue unhandled while poll
            // waits for new bytes.
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) return Ended::Lost;
            }
            // OnFinished may have cleared the manager during the dispatch above. The prepared read
            // must be given up before leaving, here as on the other early exits.
            if (!manager_) {
                wl_display_cancel_read(display_);
                return Ended::Stopped;  // finished: nothing more will come
            }
            short events = POLLIN;
            if (wl_display_flush(display_) < 0) {
                // EAGAIN means that the socket's send buffer is full, not that the connection is
                // broken: poll then also waits for room, and the next round flushes the rest.
                if (errno != EAGAIN) {
                    wl_display_cancel_read(display_);
                    return Ended::Lost;
                }
                events |= POLLOUT;
            }
            pollfd waits[2] = {{wl_display_get_fd(display_), events, 0}, {wake_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                wl_display_cancel_read(display_);
                if (errno == EINTR) continue;
                return Ended::Lost;
            }
            if (waits[1].revents != 0) {
                wl_display_cancel_read(display_);
                return Ended::Stopped;
            }
            // A hang-up or error goes through the read as well, which then fails and reports the
            // loss. If there is only room to write, nothing is read.
            if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                if (wl_display_read_events(display_) < 0) return Ended::Lost;
            } else {
                wl_display_cancel_read(display_);
            }
            if (wl_display_dispatch_pending(display_) < 0) return Ended::Lost;
        }
    }

    // Waits for the socket to appear again and connects; false when the program ends first. The
    // file appears before the compositor listens on it: a refused connection is tried a few times.
    bool Reconnect() {
        // The watch is in place before the first attempt, so a socket that appears between a
        // failed attempt and the poll below still wakes it.
        SocketAppearance socket(WaylandSocketPath(name_));
        if (!socket.Ok()) return false;
        bool look = true;  // it may be back already
        for (;;) {
            // Twenty tries with 50 ms between them cover about a second, plus the time spent
            // connecting.
            for (int attempt = 0; look && attempt < kConnectAttempts; ++attempt) {
                std::string whyNot;
                if (WlrootsConnection connection = ConnectWlroots(name_, whyNot); connection.display) {
                    Adopt(connection);
                    return true;
                }
                pollfd wake{wake_, POLLIN, 0};
                if (::poll(&wake, 1, kConnectRetryMs) != 0) return false;
            }
            pollfd waits[2] = {{socket.Fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) return false;
            if (waits[1].revents != 0) return false;
            // Other files in the folder wake the poll too; they leave look false, so the loop goes
            // back to sleep without trying to connect.
            look = socket.Appeared();
        }
    }

    void Adopt(WlrootsConnection connection) {
        display_ = connection.display;
        manager_ = connection.manager;
        // Keys of the old connection mean nothing on the new one, and a new proxy may even get an
        // old address.
        focus_ = ToplevelFocus{};
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
        std::lock_guard lock(mutex_);
        availability_ = {true, "wlroots", ""};
    }

    void Disconnect() {
        // Proxies must be destroyed while their display is still connected, so the display goes
        // last. The nulls make a second call harmless, as when the destructor follows a failed
        // Reconnect.
        for (Handle* handle : handles_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
        handles_.clear();
        if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        manager_ = nullptr;
        if (display_) wl_display_disconnect(display_);
        display_ = nullptr;
    }

    void Lost() {
        std::lock_guard lock(mutex_);
        availability_ = {false, "none",
                         "Lost the connection to the Wayland compositor (" + name_ + "); " + kFocusByHand};
    }

    void Report(std::optional<FocusedWindow> window) {
        {
            std::lock_guard lock(mutex_);
            // Refreshed on each done event, even when there is no window to report. An unavailable
            // watcher keeps its reason, which the note would otherwise overwrite.
            if (availability_.available) availability_.reason = focus_.Note();
        }
        // Called with the mutex released, so the callback may ask for Availability() without
        // deadlocking.
        if (window && onChange_) onChange_(*window);
    }

    static void OnToplevel(void* data, Manager*, Handle* handle) {
        auto* self = static_cast<WlrootsFocusWatcher*>(data);
        self->handles_.insert(handle);
        self->focus_.Added(Key(handle));
        // Attached within this callback, because the handle's first events may already be queued
        // right behind this one.
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, self);
    }

    static void OnFinished(void* data, Manager* manager) {
        auto* self = static_cast<WlrootsFocusWatcher*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        // Tells Follow to stop and keeps Disconnect from destroying the manager twice. The
        // toplevel handles remain until Disconnect.
        self->manager_ = nullptr;
        std::lock_guard lock(self->mutex_);
        self->availability_ = {false, "none",
                               std::string("The Wayland compositor stopped listing its windows; ") + kFocusByHand};
    }

    static void OnTitle(void* data, Handle* handle, const char* title) {
        static_cast<WlrootsFocusWatcher*>(data)->focus_.Title(Key(handle), ValidUtf8(title));
    }

    static void OnAppId(void* data, Handle* handle, const char* appId) {
        static_cast<WlrootsFocusWatcher*>(data)->focus_.AppId(Key(handle), ValidUtf8(appId));
    }

    static void OnState(void* data, Handle* handle, wl_array* state) {
        // A copy: the array's bytes need not be aligned for uint32_t.
        std::vector<std::uint32_t> values(state->size / sizeof(std::uint32_t));
        // The state array may be empty, and its data may then be null, which memcpy must not be
        // given. Eight bytes make two values.
        if (!values.empty()) std::memcpy(values.data(), state->data, values.size() * sizeof(std::uint32_t));
        static_cast<WlrootsFocusWatcher*>(data)->focus_.States(Key(handle), values);
    }

    static void OnDone(void* data, Handle* handle) {
        auto* self = static_cast<WlrootsFocusWatcher*>(data);
        self->Report(self->focus_.Done(Key(handle)));
    }

    static void OnClosed(void* data, Handle* handle) {
        auto* self = static_cast<WlrootsFocusWatcher*>(data);
        self->focus_.Closed(Key(handle));
        // Removed from the set first, or Disconnect would destroy the same handle again.
        self->handles_.erase(handle);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    }

    static void OnOutput(void*, Handle*, wl_output*) {}
    static void OnParent(void*, Handle*, Handle*) {}

    static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener{OnToplevel, OnFinished};
    // The order is the protocol's event order, with OnOutput standing for both output enter and
    // leave. Unused events need a function too: libwayland aborts on a null entry.
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener{
        OnTitle, OnAppId, OnOutput, OnOutput, OnState, OnDone, OnClosed, OnParent};

    // The watcher thread's own while it runs (the constructor's before, the destructor's after).
    wl_display* display_;
    Manager* manager_;  // null once finished
    int wake_;          // eventfd: written once, by the destructor
    std::string name_;
    FocusCallback onChange_;
    mutable std::mutex mutex_;
    FocusAvailability availability_;

    std::set<Handle*> handles_;
    ToplevelFocus focus_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FocusWatcher> StartWlrootsFocusWatcher(const std::string& waylandDisplay, const FocusCallback& onChange,
                                                       std::string& whyNot) {
    WlrootsConnection connection = ConnectWlroots(waylandDisplay, whyNot);
    if (!connection.display) return nullptr;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        // No watcher exists yet to own the connection, so it is released here; past this point the
        // watcher owns both it and the descriptor.
        zwlr_foreign_toplevel_manager_v1_destroy(connection.manager);
        wl_display_disconnect(connection.display);
        whyNot = "No wake-up descriptor for the focus watcher";
        return nullptr;
    }
    return std::make_unique<WlrootsFocusWatcher>(connection, wake, waylandDisplay, onChange);
}

}  // namespace joycon::webgui
