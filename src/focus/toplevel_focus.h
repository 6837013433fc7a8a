#pragma once
// The focused window as a list of toplevels with states tells it (wlroots' foreign-toplevel
// protocol): kept apart from the Wayland calls so that it is tested without a compositor.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "focus/focused_window.h"

namespace joycon::webgui {

class ToplevelFocus {
public:
    using Handle = std::uint64_t;

    // The protocol's state values that matter here; others are ignored.
    static constexpr std::uint32_t kMinimized = 1;
    static constexpr std::uint32_t kActivated = 2;

    // Each event only records; Done applies a toplevel's changes at once, as the protocol asks.
    void Added(Handle handle);
    void Title(Handle handle, std::string title);
    void AppId(Handle handle, std::string appId);
    void States(Handle handle, std::span<const std::uint32_t> states);

    // The window to report when the focused one, or what is known of it, changed.
    std::optional<FocusedWindow> Done(Handle handle);

    // A closed focused window is not reported away: the last window stays until another is focused.
    void Closed(Handle handle);

    // A limit worth telling while the focus is followed, or empty: windows are listed but the
    // compositor has never marked one active.
    std::string Note() const;

private:
    struct Fields {
        std::string title;
        std::string appId;
        bool activated = false;
        bool minimized = false;
    };
    struct Toplevel {
        Fields current;
        std::optional<Fields> pending;
        std::uint64_t activatedAt = 0;  // when it last became active and shown; 0 while it is not
    };

    Fields& Pending(Toplevel& toplevel);
    const Toplevel* Focused() const;

    std::map<Handle, Toplevel> toplevels_;
    std::uint64_t activations_ = 0;
    bool anyDescribed_ = false;
    bool sawActivated_ = false;
    std::optional<FocusedWindow> last_;
};

}  // namespace joycon::webgui
