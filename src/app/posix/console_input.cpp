#include "app/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace joycon::app {
namespace {

using namespace std::chrono_literals;

// How long input that a background program leaves in its terminal is not watched: it belongs to
// the foreground, and watching it would wake the wait at once until that reads it.
constexpr auto kForeignInputPause = 250ms;

// A program started in the background (&) would be stopped by the terminal for reading it.
bool InBackground(int fd) { return tcgetpgrp(fd) != getpgrp(); }

}  // namespace

ConsoleInput::ConsoleInput(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

bool ConsoleInput::LineEntered() {
    if (closed_) return false;
    if (terminal_ && InBackground(fd_)) return false;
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
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            // End of input. A terminal can deliver more after Ctrl+D, unless it has hung up; a
            // pipe or file cannot, and would report readable forever.
            if (!terminal_ || n < 0 || (p.revents & (POLLHUP | POLLERR))) closed_ = true;
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') return true;
        }
    }
}

ConsoleInput::Watch ConsoleInput::ToWatch() const {
    if (closed_) return {};
    if (terminal_ && InBackground(fd_)) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return {};  // the terminal has gone
            return {std::nullopt, kForeignInputPause};
        }
    }
    return {fd_, std::nullopt};
}

}  // namespace joycon::app
