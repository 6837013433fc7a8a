#pragma once
// Small services of the operating system the shell needs (implemented per platform).

#include <filesystem>
#include <memory>
#include <string>

#include "app/parent_watcher.h"

namespace joycon::app {

// Asks the desktop to open the address in the default browser. Detached, output discarded;
// failure is ignored.
void OpenInBrowser(const std::string& url);

// The folder holding the running executable; empty when the system cannot tell.
std::filesystem::path ExecutableFolder();

// The system's way of noticing that another process has ended.
std::unique_ptr<IProcessWatch> MakeProcessWatch();

}  // namespace joycon::app
