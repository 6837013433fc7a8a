/*
 * Watches the folder of a socket path with inotify and tells whether a file of that name was
 * created or moved in; the folder is watched because the file itself may not exist yet.
 */
#include "focus/wayland/socket_appearance.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace joycon::webgui {

SocketAppearance::SocketAppearance(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    name_ = path.substr(slash + 1);
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SocketAppearance::~SocketAppearance() {
    if (fd_ >= 0) ::close(fd_);
}

bool SocketAppearance::Appeared() {
    bool appeared = false;
    alignas(inotify_event) char buffer[4096];
    // Reads until the non-blocking descriptor has nothing left: leftover events would keep it
    // readable and make a caller's next poll return at once.
    for (;;) {
        const ssize_t size = ::read(fd_, buffer, sizeof buffer);
        if (size <= 0) return appeared;
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name_ == event->name) appeared = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace joycon::webgui
