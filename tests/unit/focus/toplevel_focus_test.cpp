/*
 * Plays scripted window events into ToplevelFocus and checks which windows it reports as focused.
 * The helpers build events, Open and Join combine them into sequences, and Play feeds a sequence
 * to the tracker and collects what its Done calls return. Titles, app ids and states are pending
 * until Done for the same handle, so a script without a closing Done changes nothing. The last
 * test covers Note, the text for a compositor that lists windows but marks none of them active.
 */
#include "focus/toplevel_focus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace joycon::webgui {
namespace {

// Maximized and fullscreen appear in the scripts to show that they have no say in the focus;
// minimised and activated do, and come from the class itself.
constexpr std::uint32_t kMaximized = 0;
constexpr std::uint32_t kMin = ToplevelFocus::kMinimized;
constexpr std::uint32_t kAct = ToplevelFocus::kActivated;
constexpr std::uint32_t kFullscreen = 3;

// One protocol event, in the order a compositor sends them.
struct Event {
    // The kind decides which members count: text for kTitle and kAppId, states for kStates. The
    // others carry just the handle, and the defaults below let the helpers leave the rest out.
    enum Kind { kAdd, kTitle, kAppId, kStates, kDone, kClose } kind;
    ToplevelFocus::Handle handle;
    std::string text = {};
    std::vector<std::uint32_t> states = {};
};

Event Add(ToplevelFocus::Handle h) { return {Event::kAdd, h}; }
Event Title(ToplevelFocus::Handle h, std::string text) { return {Event::kTitle, h, std::move(text)}; }
Event AppId(ToplevelFocus::Handle h, std::string text) { return {Event::kAppId, h, std::move(text)}; }
Event States(ToplevelFocus::Handle h, std::vector<std::uint32_t> states) { return {Event::kStates, h, {}, std::move(states)}; }
Event Done(ToplevelFocus::Handle h) { return {Event::kDone, h}; }
Event Close(ToplevelFocus::Handle h) { return {Event::kClose, h}; }

// A toplevel's first description: add, app_id, title, state, done.
std::vector<Event> Open(ToplevelFocus::Handle h, const std::string& appId, std::vector<std::uint32_t> states) {
    // The title is derived from the app id, so a window opened as "foot" is reported as "foot|foot
    // window". The closing Done makes the description take effect.
    return {Add(h), AppId(h, appId), Title(h, appId + " window"), States(h, std::move(states)), Done(h)};
}

// Flattens the parts in the order given, which lets a case mix whole windows from Open with lists
// of single events.
std::vector<Event> Join(std::vector<std::vector<Event>> parts) {
    std::vector<Event> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What the focus reports over the events, each as "app_id|title".
std::vector<std::string> Play(ToplevelFocus& focus, const std::vector<Event>& events) {
    // Gets one entry for each Done that returned a window; a Done that returned nothing leaves no
    // trace. The tracker belongs to the caller, so a second Play on it continues from the state
    // the first one left.
    std::vector<std::string> reported;
    for (const Event& e : events) {
        switch (e.kind) {
        case Event::kAdd: focus.Added(e.handle); break;
        case Event::kTitle: focus.Title(e.handle, e.text); break;
        case Event::kAppId: focus.AppId(e.handle, e.text); break;
        case Event::kStates: focus.States(e.handle, e.states); break;
        case Event::kClose: focus.Closed(e.handle); break;
        case Event::kDone:
            if (const auto window = focus.Done(e.handle)) {
                // Checked for every report: these events carry a title and an app id, so the
                // instance and the program must stay empty.
                EXPECT_EQ(window->instance, "");
                EXPECT_EQ(window->executable, "") << "the protocol names no process";
                reported.push_back(window->windowClass + "|" + window->title);
            }
            break;
        }
    }
    return reported;
}

TEST(ToplevelFocus, ReportsTheActiveShownToplevel) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> reported;
    };
    // Two scripts show the rules best. When the focus moves, gimp is reported at its Done although
    // foot is still active, and foot's later Done adds nothing. On the way back Done(2) finds no
    // active window, since foot's new state is still pending, so foot is reported at Done(1). With
    // two active windows the one that became active and shown last wins, and a later Done for the
    // other does not bring it back.
    const std::vector<Case> cases{
        {"the active one among the listed at start",
         Join({Open(1, "foot", {}), Open(2, "firefox", {kMaximized, kAct}), Open(3, "gimp", {kFullscreen})}),
         {"firefox|firefox window"}},
        {"the focus moves, in either order of the two toplevels' events",
         Join({Open(1, "foot", {kAct}), Open(2, "gimp", {}),
               {States(2, {kAct}), Done(2), States(1, {}), Done(1)},
               {States(1, {kAct}), States(2, {}), Done(2), Done(1)}}),
         {"foot|foot window", "gimp|gimp window", "foot|foot window"}},
        {"nothing changes before done",
         Join({Open(1, "foot", {kAct}), {Title(1, "vim"), AppId(1, "kitty"), States(1, {})}}),
         {"foot|foot window"}},
        {"a title or app id changed at once is one report",
         Join({Open(1, "foot", {kAct}), {Title(1, "vim"), AppId(1, "kitty"), Done(1)}}),
         {"foot|foot window", "kitty|vim"}},
        {"a background window's title is not reported",
         Join({Open(1, "foot", {kAct}), Open(2, "gimp", {}), {Title(2, "other"), Done(2)}}),
         {"foot|foot window"}},
        {"an unchanged window is reported once",
         Join({Open(1, "foot", {kAct}), {Title(1, "foot window"), Done(1), States(1, {kAct, kMaximized}), Done(1)}}),
         {"foot|foot window"}},
        {"the desktop focused keeps the last window, and its return is not news",
         Join({Open(1, "foot", {kAct}), {States(1, {}), Done(1), States(1, {kAct}), Done(1)}}),
         {"foot|foot window"}},
        {"a minimised window still marked active loses to a shown one",
         Join({Open(1, "foot", {kAct}), {States(1, {kAct, kMin}), Done(1)}, Open(2, "gimp", {kAct})}),
         {"foot|foot window", "gimp|gimp window"}},
        {"a minimised window marked active is not the focus",
         Join({Open(1, "foot", {kAct}), Open(2, "gimp", {kAct, kMin}), {Title(2, "x"), Done(2)}}),
         {"foot|foot window"}},
        {"a window shown again while still marked active takes the focus back",
         Join({Open(1, "foot", {kAct, kMin}), Open(2, "gimp", {kAct}), {States(1, {kAct}), Done(1)}}),
         {"gimp|gimp window", "foot|foot window"}},
        {"of two active windows the later one",
         Join({Open(1, "foot", {kAct}), Open(2, "gimp", {kAct}), {Title(1, "vim"), Done(1)}}),
         {"foot|foot window", "gimp|gimp window"}},
        {"a closed focused window stays the last one until another is focused",
         Join({Open(1, "foot", {kAct}), Open(2, "gimp", {}), {Close(1)}, {Title(2, "g"), Done(2)},
               {States(2, {kAct}), Done(2)}}),
         {"foot|foot window", "gimp|g"}},
        {"a closed handle's number used again is a new toplevel",
         Join({Open(1, "foot", {kAct}), {Close(1)}, Open(1, "gimp", {kAct})}),
         {"foot|foot window", "gimp|gimp window"}},
        {"events for a toplevel never announced are ignored",
         Join({{AppId(9, "ghost"), States(9, {kAct}), Done(9)}, Open(1, "foot", {})}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tracker for each case, because the cases use the same handle numbers and a
        // window left over from one would change the next.
        ToplevelFocus focus;
        EXPECT_EQ(Play(focus, c.events), c.reported);
    }
}

TEST(ToplevelFocus, NotesACompositorThatMarksNoWindowActive) {
    ToplevelFocus focus;
    EXPECT_EQ(focus.Note(), "") << "no window listed yet says nothing of the compositor";
    // Called for its effect on the tracker; nothing is active, so there are no reports to look at.
    // Two listed windows without a mark are enough for the note, and a maximised one does not
    // count as marked.
    Play(focus, Join({Open(1, "foot", {}), Open(2, "gimp", {kMaximized})}));
    // Looks for one phrase, so the wording around it may change.
    EXPECT_NE(focus.Note().find("has not marked any of them as focused"), std::string::npos) << focus.Note();
    // A minimised window marked active still shows that the compositor tells the focus.
    Play(focus, {States(2, {kAct, kMin}), Done(2)});
    // The note is withdrawn even though this window, being minimised, would not be reported as the
    // focus.
    EXPECT_EQ(focus.Note(), "");
}

}  // namespace
}  // namespace joycon::webgui
