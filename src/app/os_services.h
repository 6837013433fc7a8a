#pragma once
// Small services of the operating system the shell needs (implemented per platform).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/instance_lock.h"
#include "app/parent_watcher.h"

namespace joycon::app {

// The program's arguments after its name, in UTF-8 (Windows reads them from the wide command line,
// whatever the console's code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Stand-alone only. A Windows program of the GUI subsystem has no console of its own: this attaches
// to the parent's console or opens one, and points the standard streams the parent did not
// redirect at it. Nothing to do elsewhere.
void SetupConsole();

// Makes the console show UTF-8 text as such (a no-op where it always does).
void UseUtf8Console();

// Asks the desktop to open the address in the default browser. Detached, output discarded;
// failure is ignored.
void OpenInBrowser(const std::string& url);

// The folder holding the running executable; empty when the system cannot tell.
std::filesystem::path ExecutableFolder();

// The user's folder for configuration files ($XDG_CONFIG_HOME, else ~/.config); empty when there
// is none.
std::filesystem::path UserConfigFolder();

// The user's folder for runtime files ($XDG_RUNTIME_DIR); empty when there is none.
std::filesystem::path UserRuntimeFolder();

// Takes the lock file without waiting, or reads who holds it.
InstanceClaim ClaimInstance(const std::filesystem::path& lockFile, const std::string& config);

// The system's way of noticing that another process has ended.
std::unique_ptr<IProcessWatch> MakeProcessWatch();

}  // namespace joycon::app
