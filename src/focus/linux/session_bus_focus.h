#pragma once
// Linux: the focused window as a desktop shell tells it over the session bus (KWin through a script
// of ours, GNOME Shell through our extension). The shell is followed by its well-known name: while it
// is away the watcher waits and says so, and when it comes back (a restart, a late start) the peer
// sets its side up again.

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

#include "focus/focus_watcher.h"

namespace joycon::webgui {

// The object reports arrive at on the program's own connection.
inline constexpr char kFocusObjectPath[] = "/io/github/joycon2_mapper/Focus";
inline constexpr char kFocusInterface[] = "io.github.joycon2_mapper.Focus";

// One shell's side of the conversation; every call runs on the watcher's thread.
class SessionBusPeer {
public:
    virtual ~SessionBusPeer() = default;
    virtual std::string Backend() const = 0;       // "kwin"
    virtual std::string ShellName() const = 0;     // the well-known name followed: "org.kde.KWin"
    virtual std::string AwayReason() const = 0;    // while that name has no owner
    // The shell is on the bus (again): sets up what makes it report. Empty when it will, else why not.
    virtual std::string Appeared(sd_bus* bus) = 0;
    // The watcher ends while the shell is on the bus: undoes what Appeared set up.
    virtual void Leaving(sd_bus* bus) = 0;
};

// Follows the peer's shell on the session bus of DBUS_SESSION_BUS_ADDRESS on a thread of its own.
// Reports are taken only from the connection that owns the shell's name. Null, with whyNot set,
// when there is no session bus.
std::unique_ptr<FocusWatcher> StartSessionBusFocusWatcher(std::unique_ptr<SessionBusPeer> peer,
                                                          FocusCallback onChange, std::string& whyNot);

}  // namespace joycon::webgui
