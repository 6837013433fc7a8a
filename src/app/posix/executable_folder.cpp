/*
 * Finds the program's folder through the /proc/self/exe link; a failed read gives an empty path.
 */
#include <unistd.h>

#include <string>

#include "app/os_services.h"

namespace joycon::app {

std::filesystem::path ExecutableFolder() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink does not report truncation, so a full buffer counts as cut: 256 bytes returned
        // means another try with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        buffer.resize(buffer.size() * 2);  // possibly truncated: ask again with more room
    }
    return std::filesystem::path(buffer).parent_path();
}

}  // namespace joycon::app
