/*
 * Works out the focused window from events that arrive piecemeal. Title, AppId and States collect
 * changes in a window's pending copy; Done applies them together, gives the window a new number if
 * it has just become shown and active, and returns the focused window only when it differs from
 * the last one returned. These events are ignored for a handle that is not in the list.
 */
#include "focus/toplevel_focus.h"

#include <algorithm>
#include <utility>

namespace joycon::webgui {

namespace {

// Active and not minimised: some compositors keep a minimised window marked active.
bool Shown(const auto& fields) { return fields.activated && !fields.minimized; }

}  // namespace

ToplevelFocus::Fields& ToplevelFocus::Pending(Toplevel& toplevel) {
    // Starts from the current fields, so a change of title alone keeps the app id and the states.
    if (!toplevel.pending) toplevel.pending = toplevel.current;
    return *toplevel.pending;
}

void ToplevelFocus::Added(Handle handle) { toplevels_.try_emplace(handle); }

void ToplevelFocus::Title(Handle handle, std::string title) {
    if (auto found = toplevels_.find(handle); found != toplevels_.end()) Pending(found->second).title = std::move(title);
}

void ToplevelFocus::AppId(Handle handle, std::string appId) {
    if (auto found = toplevels_.find(handle); found != toplevels_.end()) Pending(found->second).appId = std::move(appId);
}

void ToplevelFocus::States(Handle handle, std::span<const std::uint32_t> states) {
    auto found = toplevels_.find(handle);
    if (found == toplevels_.end()) return;
    Fields& pending = Pending(found->second);
    // The array is the whole state: a state not named is off.
    pending.activated = std::ranges::find(states, kActivated) != states.end();
    pending.minimized = std::ranges::find(states, kMinimized) != states.end();
}

std::optional<FocusedWindow> ToplevelFocus::Done(Handle handle) {
    auto found = toplevels_.find(handle);
    if (found == toplevels_.end()) return std::nullopt;
    Toplevel& toplevel = found->second;
    anyDescribed_ = true;
    if (toplevel.pending) {
        const bool wasShownActive = Shown(toplevel.current);
        toplevel.current = std::move(*toplevel.pending);
        toplevel.pending.reset();
        sawActivated_ = sawActivated_ || toplevel.current.activated;
        if (!Shown(toplevel.current)) {
            toplevel.activatedAt = 0;
        } else if (!wasShownActive) {
            // A window that was already shown and active keeps its number, so a new title in an
            // older window does not bring it in front: with A at 1 and B at 2, B stays focused.
            toplevel.activatedAt = ++activations_;
        }
    }
    const Toplevel* focused = Focused();
    // last_ is kept, so going from a window to none and back to the same one reports nothing.
    if (!focused) return std::nullopt;
    FocusedWindow window{focused->current.appId, "", focused->current.title, ""};
    if (window == last_) return std::nullopt;
    last_ = window;
    return window;
}

// Reports nothing itself: the choice among the remaining windows is made at the next Done,
// whichever window that is for.
void ToplevelFocus::Closed(Handle handle) { toplevels_.erase(handle); }

// The latest to become active and shown wins among several (more than one seat, or a compositor
// slow to take the mark off the last one).
const ToplevelFocus::Toplevel* ToplevelFocus::Focused() const {
    const Toplevel* best = nullptr;
    for (const auto& [handle, toplevel] : toplevels_) {
        if (toplevel.activatedAt > 0 && (!best || toplevel.activatedAt > best->activatedAt)) best = &toplevel;
    }
    return best;
}

std::string ToplevelFocus::Note() const {
    if (!anyDescribed_ || sawActivated_) return "";
    return "The compositor lists its windows but has not marked any of them as focused: profiles follow no "
           "window until it does.";
}

}  // namespace joycon::webgui
