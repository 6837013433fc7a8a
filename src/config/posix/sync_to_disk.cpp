/*
 * Flushes one file or folder with fsync through a descriptor opened just for that.
 */
#include "config/system_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace joycon::webgui {

bool SystemSyncToDisk(const std::filesystem::path& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    // The reason is taken before close, which may overwrite errno.
    if (!ok) reason = std::strerror(errno);
    ::close(fd);
    return ok;
}

}  // namespace joycon::webgui
