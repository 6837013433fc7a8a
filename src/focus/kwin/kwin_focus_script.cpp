/*
 * Turns the program's bus name into a KWin script, in two steps that belong in this order.
 * KWinFocusPluginName checks the unique name and derives the plugin name from it; KWinFocusScript
 * then puts both into the JavaScript template. They land unescaped inside string literals there,
 * so the check is what keeps the script well formed.
 */
#include "focus/kwin/kwin_focus_script.h"

#include <algorithm>

namespace joycon::webgui {
namespace {

// KWin 6 names the signal and property after windows, 5 after clients; both are tried. Values go as
// strings: how a number crosses callDBus differs between KWin versions.
constexpr char kScript[] = R"js(// Reports the active window to joycon2-mapper.
var service = "@SERVICE@";
var plugin = "@PLUGIN@";
var shown = null;

function send(w) {
    callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", service,
        function (alive) {
            if (!alive) {
                callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", plugin);
                return;
            }
            callDBus(service, "@PATH@", "@INTERFACE@", "WindowActivated", String(w.resourceClass || ""),
                     String(w.resourceName || ""), String(w.caption || ""), String(w.pid || 0));
        });
}

function captionChanged() {
    if (shown) send(shown);
}

function activated(w) {
    if (shown) {
        try { shown.captionChanged.disconnect(captionChanged); } catch (e) {}
    }
    shown = w || null;
    if (!shown) return;
    shown.captionChanged.connect(captionChanged);
    send(shown);
}

(workspace.windowActivated || workspace.clientActivated).connect(activated);
activated(workspace.activeWindow || workspace.activeClient);
)js";

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that contains the placeholder
    // is not replaced again and the loop ends. The text looked for must not be empty, as an empty
    // one is found at every position.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

std::optional<std::string> KWinFocusPluginName(const std::string& uniqueName) {
    // Only digits and dots after the colon: nothing that could end the script's string literal.
    const bool valid = uniqueName.size() > 1 && uniqueName.size() <= 32 && uniqueName[0] == ':' &&
                       std::all_of(uniqueName.begin() + 1, uniqueName.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (!valid) return std::nullopt;
    // The colon is dropped and dots become underscores: ":1.42" gives "joycon2-mapper-focus-1_42".
    std::string name = "joycon2-mapper-focus-" + uniqueName.substr(1);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

std::string KWinFocusScript(const std::string& uniqueName, const std::string& pluginName) {
    std::string text = kScript;
    // For a checked name none of the values put in contains a placeholder, so the order of the
    // four replacements does not matter.
    ReplaceAll(text, "@SERVICE@", uniqueName);
    ReplaceAll(text, "@PLUGIN@", pluginName);
    ReplaceAll(text, "@PATH@", kKWinFocusObjectPath);
    ReplaceAll(text, "@INTERFACE@", kKWinFocusInterface);
    return text;
}

}  // namespace joycon::webgui
