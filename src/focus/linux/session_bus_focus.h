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

// What the watcher offers its peer; every call on the watcher's thread.
class ShellReports {
public:
    virtual ~ShellReports() = default;
    // Whether the message comes from the connection that owns the shell's name now.
    virtual bool FromShell(sd_bus_message* message) const = 0;
    // A window the shell reported as focused; equal consecutive windows are passed on once.
    virtual void Report(const FocusedWindow& window) = 0;
    // Something that may change the peer's answer happened (an extension was enabled): set up again.
    virtual void SetUpAgain() = 0;
};

// One shell's side of the conversation; every call runs on the watcher's thread.
class SessionBusPeer {
public:
    virtual ~SessionBusPeer() = default;
    virtual std::string Backend() const = 0;       // "kwin"
    virtual std::string ShellName() const = 0;     // the well-known name followed: "org.kde.KWin"
    virtual std::string AwayReason() const = 0;    // while that name has no owner
    // Once, before the shell is looked for: what the peer listens to for as long as the watcher runs.
    virtual bool Listen(sd_bus* bus, ShellReports& reports) = 0;
    // The shell is on the bus (again): sets up what makes it report. Empty when it will, else why not,
    // and the watcher tries again later.
    virtual std::string Appeared(sd_bus* bus, ShellReports& reports) = 0;
    // The watcher ends while the shell is on the bus: undoes what Appeared set up.
    virtual void Leaving(sd_bus* bus) = 0;
    // Releases what Listen and Appeared hold of the bus; called before the bus is closed.
    virtual void Release() = 0;
};

// Follows the peer's shell on the session bus of DBUS_SESSION_BUS_ADDRESS on a thread of its own.
// Null, with whyNot set, when there is no session bus.
std::unique_ptr<FocusWatcher> StartSessionBusFocusWatcher(std::unique_ptr<SessionBusPeer> peer,
                                                          FocusCallback onChange, std::string& whyNot);

// Whether a name has an owner on the session bus now; for choosing a backend.
bool NameOnSessionBus(const char* name);

// A process id as a shell sends it, as text ("1234"): the file name of its program, or empty.
std::string ExecutableOfPidText(const char* pid);

}  // namespace joycon::webgui
