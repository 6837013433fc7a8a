#include "app/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace joycon::app {

ConsoleInput::ConsoleInput(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

bool ConsoleInput::LineEntered() {
    if (closed_) return false;
    // A program started in the background (&) would be stopped by the terminal for reading it.
    if (terminal_ && tcgetpgrp(fd_) != getpgrp()) return false;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (p.revents & POLLNVAL) {
            closed_ = true;  // no standard input at all
            return false;
        }
        char buffer[512];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // End of input. A terminal can deliver more after Ctrl+D; a pipe or file cannot,
            // and would report readable forever.
            if (!terminal_) closed_ = true;
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') return true;
        }
    }
}

}  // namespace joycon::app
