/*
 * Gets KWin to report its active window by loading a script into it, and takes the script's calls.
 * KWinPeer is the KWin side of the session bus watcher: Listen publishes the object the script
 * calls, Appeared writes the script to a file and has KWin load and run it, Leaving unloads it,
 * and Release and the destructor give up the object and the file. Appeared may run many times on
 * one peer, after a KWin restart or a failed try, so it reuses the file and first unloads what an
 * earlier run left.
 */
#include "focus/kwin/kwin_focus_watcher.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "focus/kwin/kwin_focus_script.h"
#include "focus/linux/session_bus_focus.h"
#include "focus/x11/property_text.h"

namespace joycon::webgui {
namespace {

constexpr char kKWin[] = "org.kde.KWin";

// A file of our own that only this user can read: KWin reads the script from a path.
std::string WriteScriptFile(const std::string& text) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = std::string(runtime && *runtime ? runtime : "/tmp") + "/joycon2-mapper-kwin-XXXXXX.js";
    // The 3 is the length of ".js", which has to stay behind the six characters that mkostemps
    // replaces; path then holds the real name.
    const int fd = ::mkostemps(path.data(), 3, O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // An error such as a full disk leaves written short, and the size check below then removes
        // the partial file, so KWin is not given half a script.
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (written != text.size()) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

// One call to KWin with string arguments; false, with error set, when it failed.
bool CallKWin(sd_bus* bus, const std::string& path, const char* interface, const char* method,
              std::initializer_list<std::string> arguments, std::string& error, sd_bus_message** reply = nullptr) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, kKWin, path.c_str(), interface, method);
    for (const std::string& argument : arguments) {
        // r keeps the first failure: once it is negative the later steps are skipped, so error
        // describes the step that went wrong.
        if (r >= 0) r = sd_bus_message_append(call, "s", argument.c_str());
    }
    sd_bus_error failure = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(bus, call, 0, &failure, reply);
    // A failure before the call is sent brings no message from the bus, so the error number stands
    // in. The text is copied before sd_bus_error_free releases it.
    if (r < 0) error = failure.message ? failure.message : "error " + std::to_string(-r);
    sd_bus_error_free(&failure);
    sd_bus_message_unref(call);
    return r >= 0;
}

bool Unload(sd_bus* bus, const std::string& plugin, std::string& error) {
    return CallKWin(bus, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", {plugin}, error);
}

class KWinPeer final : public SessionBusPeer {
public:
    ~KWinPeer() override {
        if (!scriptFile_.empty()) ::unlink(scriptFile_.c_str());
    }

    bool Listen(sd_bus* bus, ShellReports& reports) override {
        static const sd_bus_vtable kVtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("WindowActivated", "ssss", "", OnWindowActivated, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        // The address of reports becomes the data pointer of OnWindowActivated, so reports has to
        // outlive the slot.
        return sd_bus_add_object_vtable(bus, &objectSlot_, kKWinFocusObjectPath, kKWinFocusInterface, kVtable,
                                        &reports) >= 0;
    }

    void Release() override { objectSlot_ = sd_bus_slot_unref(objectSlot_); }

    std::string Backend() const override { return "kwin"; }
    std::string ShellName() const override { return kKWin; }
    std::string AwayReason() const override {
        return std::string("Waiting for KWin on the session bus to tell which window has the focus; ") + kFocusByHand;
    }

    std::string Appeared(sd_bus* bus, ShellReports&) override {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus, &unique);
        const auto plugin = KWinFocusPluginName(unique ? unique : "");
        if (!plugin) return "The session bus gave this program a name KWin's script cannot call";
        plugin_ = *plugin;
        // A later run can use the same file, because the unique name written into it stays the
        // same for the life of the bus connection. unique is not null here: an empty name has
        // already failed the check above.
        if (scriptFile_.empty()) scriptFile_ = WriteScriptFile(KWinFocusScript(unique, plugin_));
        if (scriptFile_.empty()) return "The script for KWin could not be written";
        std::string error;
        sd_bus_message* reply = nullptr;
        // A script of ours still loaded (KWin kept it over a hiccup of ours) would report twice.
        Unload(bus, plugin_, error);
        std::int32_t id = -1;
        // loadScript answers with a number that forms the path of the script's object in the run
        // calls below; a negative one counts as a failure.
        if (!CallKWin(bus, "/Scripting", "org.kde.kwin.Scripting", "loadScript", {scriptFile_, plugin_}, error, &reply) ||
            sd_bus_message_read(reply, "i", &id) < 0 || id < 0) {
            sd_bus_message_unref(reply);
            return "KWin did not load the focus script" + (error.empty() ? std::string() : " (" + error + ")");
        }
        sd_bus_message_unref(reply);
        // KWin 6 keeps its scripts under /Scripting, KWin 5 at the root.
        if (!CallKWin(bus, "/Scripting/Script" + std::to_string(id), "org.kde.kwin.Script", "run", {}, error) &&
            !CallKWin(bus, "/" + std::to_string(id), "org.kde.kwin.Script", "run", {}, error)) {
            Unload(bus, plugin_, error);
            return "KWin did not start the focus script (" + error + ")";
        }
        return {};
    }

    void Leaving(sd_bus* bus) override {
        std::string error;
        // plugin_ is still empty if no unique name passed the check, and then nothing was loaded.
        if (!plugin_.empty()) Unload(bus, plugin_, error);
    }

private:
    // The script's call: class, instance, title and process id of the window KWin activated.
    static int OnWindowActivated(sd_bus_message* message, void* data, sd_bus_error* error) {
        auto& reports = *static_cast<ShellReports*>(data);
        // Other connections on the bus can call this method too, so the sender is compared with
        // the owner of KWin's name before anything is read.
        if (!reports.FromShell(message)) {
            return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Only KWin reports the focus");
        }
        const char *windowClass = nullptr, *instance = nullptr, *title = nullptr, *pid = nullptr;
        const int r = sd_bus_message_read(message, "ssss", &windowClass, &instance, &title, &pid);
        if (r < 0) return r;
        reports.Report({ValidUtf8(windowClass), ValidUtf8(instance), ValidUtf8(title), ExecutableOfPidText(pid)});
        return sd_bus_reply_method_return(message, "");
    }

    sd_bus_slot* objectSlot_ = nullptr;
    std::string plugin_;
    std::string scriptFile_;  // kept while KWin may load it again (its restart)
};

}  // namespace

std::unique_ptr<FocusWatcher> StartKWinFocusWatcher(const FocusCallback& onChange, std::string& whyNot) {
    return StartSessionBusFocusWatcher(std::make_unique<KWinPeer>(), onChange, whyNot);
}

}  // namespace joycon::webgui
