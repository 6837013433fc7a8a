/*
 * Chooses the extension uuid that suits a GNOME Shell version and turns the state the shell
 * reports for it into advice for the user. Both functions depend only on their arguments, and an
 * empty problem text means the extension runs.
 */
#include "focus/gnome/gnome_shell_extension.h"

#include <cstdlib>

namespace joycon::webgui {
namespace {

constexpr char kName[] = "\"Joy-Con 2 Mapper focus\"";

// GNOME Shell's ExtensionState values that call for words of their own.
constexpr int kRunning = 1;  // ENABLED up to 44, ACTIVE from 45
constexpr int kError = 3;
constexpr int kOutOfDate = 4;

}  // namespace

std::string GnomeFocusExtensionFor(const std::string& shellVersion) {
    // strtol stops at the first character that is no digit, so "46.2" gives 46. Text without a
    // leading number, such as "?", gives 0 and is treated like 45 and later.
    const long major = std::strtol(shellVersion.c_str(), nullptr, 10);
    return major >= 45 || major == 0 ? "joycon2-mapper-focus@joycon2-mapper"
                                     : "joycon2-mapper-focus-legacy@joycon2-mapper";
}

std::string GnomeFocusExtensionProblem(const std::string& uuid, const std::string& shellVersion,
                                       std::optional<double> state) {
    if (!state) {
        return "GNOME Shell " + shellVersion + " has not loaded the extension " + kName + " (" + uuid +
               "): on Wayland, log out and in once after installing the program, then enable it in Extensions";
    }
    const int value = static_cast<int>(*state);
    // States other than running, error and out of date, 2 for example, fall through to the advice
    // to enable the extension.
    if (value == kRunning) return {};
    if (value == kError || value == kOutOfDate) {
        return "GNOME Shell " + shellVersion + " could not run the extension " + kName + " (" + uuid +
               "): Extensions shows why";
    }
    return std::string("The GNOME Shell extension ") + kName + " is not enabled: enable it in Extensions (gnome-extensions enable " +
           uuid + ")";
}

}  // namespace joycon::webgui
