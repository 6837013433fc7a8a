#pragma once
// Our GNOME Shell extension as the program sees it: which of its two formats a shell version loads,
// and what to tell the user for each state the shell reports it in.

#include <optional>
#include <string>

namespace joycon::webgui {

inline constexpr char kGnomeFocusObjectPath[] = "/io/github/joycon2_mapper/ShellFocus";
inline constexpr char kGnomeFocusInterface[] = "io.github.joycon2_mapper.ShellFocus";

// The extension's uuid for a shell version such as "43.9" or "46.2": modules from 45 on, the format
// before them for 43 and 44.
std::string GnomeFocusExtensionFor(const std::string& shellVersion);

// Empty when the extension runs (the shell's state 1); else what the user must do. state: the
// shell's ExtensionState number, none when the shell does not know the extension.
std::string GnomeFocusExtensionProblem(const std::string& uuid, const std::string& shellVersion,
                                       std::optional<double> state);

}  // namespace joycon::webgui
