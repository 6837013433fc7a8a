/*
 * Finds the user's config and runtime folders from environment variables, with an empty path when
 * there is none.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "app/os_services.h"

namespace joycon::app {
namespace {

// Relative values are to be ignored, as if unset.
std::filesystem::path AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

}  // namespace

std::filesystem::path UserConfigFolder() {
    if (auto folder = AbsoluteFromEnvironment("XDG_CONFIG_HOME"); !folder.empty()) return folder;
    std::filesystem::path home = AbsoluteFromEnvironment("HOME");
    // HOME unset or relative: the user database is asked, under the same absolute-path rule.
    if (home.empty()) {
        if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && user->pw_dir[0] == '/') home = user->pw_dir;
    }
    // An empty home stays empty; appending would give a relative ".config".
    return home.empty() ? home : home / ".config";
}

std::filesystem::path UserRuntimeFolder() { return AbsoluteFromEnvironment("XDG_RUNTIME_DIR"); }

}  // namespace joycon::app
