/*
 * Opens a Wayland connection and binds the wlr foreign-toplevel manager on it, giving the
 * compositor about two seconds to answer the registry request. ConnectWlroots asks for the
 * registry, RoundtripWithin dispatches events until its sync callback fires, and OnGlobal
 * meanwhile records the manager's name and version in a Globals on the stack. On success the
 * caller owns both the display and the manager; on failure nothing stays open and whyNot says what
 * was missing.
 */
#include "focus/wayland/wlroots_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace joycon::webgui {
namespace {

// Everything through version 3 (the parent event) has a listener entry in the watcher.
constexpr std::uint32_t kManagerVersion = 3;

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
    // The compositor handles requests in order, so once this sync is answered, the globals asked
    // for before it have been announced too.
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &synced);
    bool broken = false;
    while (!synced && !broken) {
        // Reading cannot be prepared while events are still queued, so those are dispatched first.
        // Each successful prepare must end in a read or a cancel.
        if (wl_display_prepare_read(display) != 0) {
            broken = wl_display_dispatch_pending(display) < 0;
            continue;
        }
        wl_display_flush(display);
        // Taken anew each round, so interruptions do not stretch the limit: with 300 ms of 2000
        // gone, poll gets 1700.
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
    // Also after a timeout: a late answer must not write to synced once this frame is gone.
    wl_callback_destroy(callback);
    return synced;
}

}  // namespace

WlrootsConnection ConnectWlroots(const std::string& waylandDisplay, std::string& whyNot) {
    wl_display* display = wl_display_connect(waylandDisplay.c_str());
    if (!display) {
        whyNot = "The Wayland compositor (" + waylandDisplay + ") cannot be reached, so the focused window is unknown";
        return {};
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    const bool answered = RoundtripWithin(display, std::chrono::seconds(2));
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    if (answered && globals.manager != 0) {
        // Binds the lower of both versions: an offered 4 becomes 3, an offered 2 stays 2.
        manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, globals.manager, &zwlr_foreign_toplevel_manager_v1_interface,
                             std::min(globals.version, kManagerVersion)));
    }
    // Its listener points at this frame; what it bound lives on without it.
    wl_registry_destroy(registry);
    if (!manager) {
        wl_display_disconnect(display);
        whyNot = answered ? "This Wayland compositor does not tell which window has the focus (it offers no wlr "
                            "foreign-toplevel manager)"
                          : "The Wayland compositor (" + waylandDisplay +
                                ") does not answer, so the focused window is unknown";
        return {};
    }
    return {display, manager};
}

std::string WaylandSocketPath(const std::string& waylandDisplay) {
    // With XDG_RUNTIME_DIR at /run/user/1000, an empty name gives /run/user/1000/wayland-0.
    const std::string name = waylandDisplay.empty() ? "wayland-0" : waylandDisplay;
    if (name.front() == '/') return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime ? runtime : "") + "/" + name;
}

}  // namespace joycon::webgui
