#pragma once
// Flushing a saved file and its folder to the disk, for the configuration store's durable saves;
// each platform supplies it.

#include <filesystem>
#include <string>

namespace joycon::webgui {

// Flushes the file or folder; false with the system's reason. A platform that cannot flush a
// folder treats one as flushed.
bool SystemSyncToDisk(const std::filesystem::path& path, std::string& reason);

}  // namespace joycon::webgui
