#include "focus/wayland/wlroots_focus_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "focus/toplevel_focus.h"
#include "focus/x11/property_text.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace joycon::webgui {
namespace {

using Manager = zwlr_foreign_toplevel_manager_v1;
using Handle = zwlr_foreign_toplevel_handle_v1;

// Everything through version 3 (the parent event) has a listener entry below.
constexpr std::uint32_t kManagerVersion = 3;

static_assert(ToplevelFocus::kActivated == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED);
static_assert(ToplevelFocus::kMinimized == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED);

ToplevelFocus::Handle Key(Handle* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

class WlrootsFocusWatcher final : public FocusWatcher {
public:
    WlrootsFocusWatcher(wl_display* display, Manager* manager, int wake, std::string name, FocusCallback onChange)
        : display_(display), manager_(manager), wake_(wake), name_(std::move(name)), onChange_(std::move(onChange)) {
        availability_ = {true, "wlroots", ""};
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
        thread_ = std::thread([this] { Run(); });
    }

    ~WlrootsFocusWatcher() override {
        const std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        for (Handle* handle : handles_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
        if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        wl_display_disconnect(display_);
        ::close(wake_);
    }

    FocusAvailability Availability() const override {
        std::lock_guard lock(mutex_);
        return availability_;
    }

private:
    void Run() {
        for (;;) {
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) return Lost();
            }
            if (!manager_) {
                wl_display_cancel_read(display_);
                return;  // finished: nothing more will come
            }
            short events = POLLIN;
            if (wl_display_flush(display_) < 0) {
                if (errno != EAGAIN) {
                    wl_display_cancel_read(display_);
                    return Lost();
                }
                events |= POLLOUT;
            }
            pollfd waits[2] = {{wl_display_get_fd(display_), events, 0}, {wake_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                wl_display_cancel_read(display_);
                if (errno == EINTR) continue;
                return Lost();
            }
            if (waits[1].revents != 0) {
                wl_display_cancel_read(display_);
                return;
            }
            if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                if (wl_display_read_events(display_) < 0) return Lost();
            } else {
                wl_display_cancel_read(display_);
            }
            if (wl_display_dispatch_pending(display_) < 0) return Lost();
        }
    }

    void Lost() {
        std::lock_guard lock(mutex_);
        availability_ = {false, "none",
                         "Lost the connection to the Wayland compositor (" + name_ + "); " + kFocusByHand};
    }

    void Report(std::optional<FocusedWindow> window) {
        {
            std::lock_guard lock(mutex_);
            if (availability_.available) availability_.reason = focus_.Note();
        }
        if (window && onChange_) onChange_(*window);
    }

    static void OnToplevel(void* data, Manager*, Handle* handle) {
        auto* self = static_cast<WlrootsFocusWatcher*>(data);
        self->handles_.insert(handle);
        self->focus_.Added(Key(handle));
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, self);
    }

    static void OnFinished(void* data, Manager* manager) {
        auto* self = static_cast<WlrootsFocusWatcher*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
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
        self->handles_.erase(handle);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    }

    static void OnOutput(void*, Handle*, wl_output*) {}
    static void OnParent(void*, Handle*, Handle*) {}

    static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener{OnToplevel, OnFinished};
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener{
        OnTitle, OnAppId, OnOutput, OnOutput, OnState, OnDone, OnClosed, OnParent};

    wl_display* display_;
    Manager* manager_;  // null once finished
    int wake_;          // eventfd: written once, by the destructor
    std::string name_;
    FocusCallback onChange_;
    mutable std::mutex mutex_;
    FocusAvailability availability_;

    // The watcher thread's own while it runs.
    std::set<Handle*> handles_;
    ToplevelFocus focus_;
    std::thread thread_;
};

struct Globals {
    std::uint32_t manager = 0;  // its name in the registry; 0: not offered
    std::uint32_t version = 0;
};

void OnGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
        *static_cast<Globals*>(data) = {name, version};
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

void OnSynced(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

constexpr wl_callback_listener kSyncListener{OnSynced};

// wl_display_roundtrip with a bound: a compositor that takes the connection but never answers must
// not hold up the program's start.
bool RoundtripWithin(wl_display* display, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    bool synced = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &synced);
    bool broken = false;
    while (!synced && !broken) {
        if (wl_display_prepare_read(display) != 0) {
            broken = wl_display_dispatch_pending(display) < 0;
            continue;
        }
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{wl_display_get_fd(display), POLLIN, 0};
        const int ready = left > 0 ? ::poll(&wait, 1, static_cast<int>(left)) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) continue;
            break;
        }
        broken = wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0;
    }
    wl_callback_destroy(callback);
    return synced;
}

}  // namespace

std::unique_ptr<FocusWatcher> StartWlrootsFocusWatcher(const std::string& waylandDisplay, const FocusCallback& onChange,
                                                       std::string& whyNot) {
    wl_display* display = wl_display_connect(waylandDisplay.c_str());
    if (!display) {
        whyNot = "The Wayland compositor (" + waylandDisplay + ") cannot be reached, so the focused window is unknown";
        return nullptr;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    const bool answered = RoundtripWithin(display, std::chrono::seconds(2));
    Manager* manager = nullptr;
    if (answered && globals.manager != 0) {
        manager = static_cast<Manager*>(wl_registry_bind(registry, globals.manager,
                                                         &zwlr_foreign_toplevel_manager_v1_interface,
                                                         std::min(globals.version, kManagerVersion)));
    }
    // Its listener points at this frame; what it bound lives on without it.
    wl_registry_destroy(registry);
    const int wake = manager ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (wake < 0) {
        if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
        wl_display_disconnect(display);
        if (!answered) {
            whyNot = "The Wayland compositor (" + waylandDisplay + ") does not answer, so the focused window is unknown";
        } else if (!manager) {
            whyNot = "This Wayland compositor does not tell which window has the focus (it offers no wlr "
                     "foreign-toplevel manager)";
        } else {
            whyNot = "No wake-up descriptor for the focus watcher";
        }
        return nullptr;
    }
    return std::make_unique<WlrootsFocusWatcher>(display, manager, wake, waylandDisplay, onChange);
}

}  // namespace joycon::webgui
