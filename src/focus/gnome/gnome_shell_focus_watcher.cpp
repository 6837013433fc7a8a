/*
 * Follows the focused window through the GNOME Shell extension, as the peer that a session bus
 * watcher drives. Listen subscribes to focus changes and extension state changes, Appeared checks
 * that the extension runs and fetches the current window, and Release drops the subscriptions.
 * Windows read from a signal or from the Current call go through ReadWindow to the same
 * ShellReports, while a state change asks it to set up again.
 */
#include "focus/gnome/gnome_shell_focus_watcher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "focus/gnome/gnome_shell_extension.h"
#include "focus/linux/process_executable.h"
#include "focus/linux/session_bus_focus.h"
#include "focus/x11/property_text.h"

namespace joycon::webgui {
namespace {

constexpr char kShell[] = "org.gnome.Shell";
constexpr char kShellPath[] = "/org/gnome/Shell";

// The "state" member of GetExtensionInfo's answer; none when the shell does not know the extension.
std::optional<double> ExtensionState(sd_bus_message* reply) {
    std::optional<double> state;
    if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0) return state;
    // Entering gives 0 at the end of the array and a negative number on an error; either ends the
    // loop with what was found so far.
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(reply, "s", &key) < 0) break;
        double value = 0;
        // Entering the variant fails if it does not hold a double; the value is then skipped like
        // that of any other key, and state stays empty.
        if (std::strcmp(key, "state") == 0 && sd_bus_message_enter_container(reply, 'v', "d") >= 0 &&
            sd_bus_message_read(reply, "d", &value) >= 0) {
            state = value;
            sd_bus_message_exit_container(reply);
        } else if (sd_bus_message_skip(reply, "v") < 0) {
            break;
        }
        // Leaves the dictionary entry. This works only once its value has been read or skipped,
        // which is why both branches above consume it.
        sd_bus_message_exit_container(reply);
    }
    return state;
}

FocusedWindow ReadWindow(sd_bus_message* message, bool& ok) {
    const char *windowClass = nullptr, *instance = nullptr, *title = nullptr;
    std::uint32_t pid = 0;
    // The strings point into the message and last only as long as it does, so they are copied into
    // the returned window before the caller releases it. The order is class, instance, title,
    // process id.
    ok = sd_bus_message_read(message, "sssu", &windowClass, &instance, &title, &pid) >= 0;
    if (!ok) return {};
    return {ValidUtf8(windowClass), ValidUtf8(instance), ValidUtf8(title), ProcessExecutableName(pid)};
}

class GnomeShellPeer final : public SessionBusPeer {
public:
    std::string Backend() const override { return "gnome-shell"; }
    std::string ShellName() const override { return kShell; }
    std::string AwayReason() const override {
        return std::string("Waiting for GNOME Shell on the session bus to tell which window has the focus; ") +
               kFocusByHand;
    }

    bool Listen(sd_bus* bus, ShellReports& reports) override {
        const std::string focus = std::string("type='signal',sender='") + kShell + "',path='" + kGnomeFocusObjectPath +
                                  "',interface='" + kGnomeFocusInterface + "',member='FocusChanged'";
        const std::string states = std::string("type='signal',sender='") + kShell + "',path='" + kShellPath +
                                   "',interface='org.gnome.Shell.Extensions',member='ExtensionStateChanged'";
        // Both matches keep a pointer to reports, which must therefore outlive the slots. If the
        // second match fails, the first slot stays held until Release.
        return sd_bus_add_match(bus, &focusSlot_, focus.c_str(), OnFocusChanged, &reports) >= 0 &&
               sd_bus_add_match(bus, &statesSlot_, states.c_str(), OnExtensionStateChanged, &reports) >= 0;
    }

    // Returns an empty string once the extension runs, else the text that says why the focus
    // cannot be followed.
    std::string Appeared(sd_bus* bus, ShellReports& reports) override {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* version = nullptr;
        // Kept if the version cannot be read; the uuid for 45 and later is then asked for, and "?"
        // appears in the advice.
        std::string shellVersion = "?";
        if (sd_bus_get_property_string(bus, kShell, kShellPath, kShell, "ShellVersion", &error, &version) >= 0) {
            shellVersion = ValidUtf8(version);
        }
        std::free(version);
        // Also resets the error, so the calls below can use it again.
        sd_bus_error_free(&error);
        const std::string uuid = GnomeFocusExtensionFor(shellVersion);

        sd_bus_message* reply = nullptr;
        std::optional<double> state;
        if (sd_bus_call_method(bus, kShell, kShellPath, "org.gnome.Shell.Extensions", "GetExtensionInfo", &error,
                               &reply, "s", uuid.c_str()) < 0) {
            // Copied first, because freeing the error frees its message.
            const std::string why = error.message ? error.message : "no answer";
            sd_bus_error_free(&error);
            return "GNOME Shell did not tell the state of its extensions (" + why + ")";
        }
        state = ExtensionState(reply);
        sd_bus_message_unref(reply);
        if (std::string problem = GnomeFocusExtensionProblem(uuid, shellVersion, state); !problem.empty()) {
            return problem;
        }
        // The window focused now: signals tell only changes.
        reply = nullptr;
        if (sd_bus_call_method(bus, kShell, kGnomeFocusObjectPath, kGnomeFocusInterface, "Current", &error, &reply,
                               "") >= 0) {
            bool ok = false;
            const FocusedWindow window = ReadWindow(reply, ok);
            // A window with neither class nor title counts as no window and is not reported. A
            // failed call or an unreadable answer does not make the setup fail either: later
            // signals still bring windows.
            if (ok && !(window.windowClass.empty() && window.title.empty())) reports.Report(window);
        }
        // reply is still null if the call failed, which unref accepts.
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return {};
    }

    void Leaving(sd_bus*) override {}

    void Release() override {
        // Dropping the slot ends the match, so its callback no longer runs. unref returns null,
        // which makes a second Release harmless.
        focusSlot_ = sd_bus_slot_unref(focusSlot_);
        statesSlot_ = sd_bus_slot_unref(statesSlot_);
    }

private:
    static int OnFocusChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        auto& reports = *static_cast<ShellReports*>(data);
        if (!reports.FromShell(message)) return 0;
        bool ok = false;
        const FocusedWindow window = ReadWindow(message, ok);
        // Unlike the answer to Current, a window without class and title is passed on here.
        if (ok) reports.Report(window);
        return 0;
    }

    // Enabled, disabled or loaded at last: the answer may have changed.
    static int OnExtensionStateChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        auto& reports = *static_cast<ShellReports*>(data);
        // The signal's content is not read, so a change of any extension asks for a new setup, not
        // just one of ours.
        if (reports.FromShell(message)) reports.SetUpAgain();
        return 0;
    }

    sd_bus_slot* focusSlot_ = nullptr;
    sd_bus_slot* statesSlot_ = nullptr;
};

}  // namespace

std::unique_ptr<FocusWatcher> StartGnomeShellFocusWatcher(const FocusCallback& onChange, std::string& whyNot) {
    return StartSessionBusFocusWatcher(std::make_unique<GnomeShellPeer>(), onChange, whyNot);
}

}  // namespace joycon::webgui
