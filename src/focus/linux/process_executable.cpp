#include "focus/linux/process_executable.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace joycon::webgui {

std::string ProcessExecutableName(unsigned long pid) {
    if (pid == 0) return {};
    const std::string folder = "/proc/" + std::to_string(pid);
    std::error_code error;
    std::string name = std::filesystem::read_symlink(folder + "/exe", error).filename().string();
    if (!error) {
        // A program replaced on disk while it runs (an upgrade) keeps running under its old name.
        constexpr std::string_view kDeleted = " (deleted)";
        if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
        if (!name.empty()) return name;
    }
    std::ifstream comm(folder + "/comm");
    name.clear();
    std::getline(comm, name);
    return name;
}

}  // namespace joycon::webgui
