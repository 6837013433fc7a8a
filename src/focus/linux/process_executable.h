#pragma once
// Linux: the program a process runs, by its id, from /proc.

#include <string>

namespace joycon::webgui {

// The file name (without folder) of the process's executable; its command name (/proc/<pid>/comm,
// at most 15 bytes) where the executable link is not readable (another user's process). Empty
// when there is no such process.
std::string ProcessExecutableName(unsigned long pid);

}  // namespace joycon::webgui
