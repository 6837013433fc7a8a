#pragma once
// fsync for the configuration store's durable saves.

#include <filesystem>
#include <string>

namespace joycon::webgui {

// Opens the file or folder read-only and flushes it; false with strerror's text.
bool SyncToDiskPosix(const std::filesystem::path& path, std::string& reason);

}  // namespace joycon::webgui
