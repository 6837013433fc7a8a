#pragma once
// The KWin script that reports the active window to the program: its text, and the name it is
// loaded under.

#include <optional>
#include <string>

namespace joycon::webgui {

// The object the script calls on the program's connection.
inline constexpr char kKWinFocusObjectPath[] = "/io/github/joycon2_mapper/Focus";
inline constexpr char kKWinFocusInterface[] = "io.github.joycon2_mapper.Focus";

// The name the program's script is loaded under, one per program connection so that instances
// never unload each other's; null when uniqueName is not a bus-assigned unique name (":1.42").
std::optional<std::string> KWinFocusPluginName(const std::string& uniqueName);

// The script: on every activation and title change of the active window it calls the program's
// focus object on uniqueName; once that name has no owner (the program ended without unloading it,
// killed) the script unloads itself. uniqueName must have passed KWinFocusPluginName.
std::string KWinFocusScript(const std::string& uniqueName, const std::string& pluginName);

}  // namespace joycon::webgui
