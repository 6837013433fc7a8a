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

namespace joycon::webgui {
namespace {

constexpr char kKWin[] = "org.kde.KWin";

// A file of our own that only this user can read: KWin reads the script from a path.
std::string WriteScriptFile(const std::string& text) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = std::string(runtime && *runtime ? runtime : "/tmp") + "/joycon2-mapper-kwin-XXXXXX.js";
    const int fd = ::mkostemps(path.data(), 3, O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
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
        if (r >= 0) r = sd_bus_message_append(call, "s", argument.c_str());
    }
    sd_bus_error failure = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(bus, call, 0, &failure, reply);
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

    std::string Backend() const override { return "kwin"; }
    std::string ShellName() const override { return kKWin; }
    std::string AwayReason() const override {
        return std::string("Waiting for KWin on the session bus to tell which window has the focus; ") + kFocusByHand;
    }

    std::string Appeared(sd_bus* bus) override {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus, &unique);
        const auto plugin = KWinFocusPluginName(unique ? unique : "");
        if (!plugin) return "The session bus gave this program a name KWin's script cannot call";
        plugin_ = *plugin;
        if (scriptFile_.empty()) scriptFile_ = WriteScriptFile(KWinFocusScript(unique, plugin_));
        if (scriptFile_.empty()) return "The script for KWin could not be written";
        std::string error;
        sd_bus_message* reply = nullptr;
        // A script of ours still loaded (KWin kept it over a hiccup of ours) would report twice.
        Unload(bus, plugin_, error);
        std::int32_t id = -1;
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
        if (!plugin_.empty()) Unload(bus, plugin_, error);
    }

private:
    std::string plugin_;
    std::string scriptFile_;  // kept while KWin may load it again (its restart)
};

}  // namespace

std::unique_ptr<FocusWatcher> StartKWinFocusWatcher(const FocusCallback& onChange, std::string& whyNot) {
    return StartSessionBusFocusWatcher(std::make_unique<KWinPeer>(), onChange, whyNot);
}

bool KWinOnSessionBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int has = 0;
    const bool asked = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "NameHasOwner", &error, &reply, "s", kKWin) >= 0 &&
                       sd_bus_message_read(reply, "b", &has) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return asked && has;
}

}  // namespace joycon::webgui
