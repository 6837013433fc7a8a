/*
 * Puts the shell's loop to sleep in one poll over the eventfd that Wake writes to, the stop
 * signals' descriptor and, if there is one, the console's. Wait doesn't say what ended it.
 */
#include "app/shell_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace joycon::app {
namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

int PollTimeout(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout) return -1;
    // A negative time becomes 0, since poll would take it as no limit.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX));
}

}  // namespace

ShellWait::ShellWait() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ShellWait::~ShellWait() { close(Fd(wake_)); }

void ShellWait::Wake() {
    const std::uint64_t one = 1;
    (void)!write(Fd(wake_), &one, sizeof one);
}

void ShellWait::Wait(const StopSignals& stop, const ConsoleInput* console,
                     std::optional<std::chrono::milliseconds> timeout) {
    pollfd fds[3] = {{Fd(wake_), POLLIN, 0}, {Fd(stop.WaitHandle()), POLLIN, 0}, {-1, POLLIN, 0}};
    if (console) {
        const ConsoleInput::Watch watch = console->ToWatch();
        if (watch.handle) fds[2].fd = Fd(*watch.handle);
        // The shorter time wins: 200 ms with a lookAgain of 50 ms sleeps 50 ms, and a lookAgain of
        // 0 returns at once.
        if (watch.lookAgain && (!timeout || *watch.lookAgain < *timeout)) timeout = watch.lookAgain;
    }
    // A negative descriptor is left out by poll; a signal that interrupts it is seen by the caller.
    if (poll(fds, 3, PollTimeout(timeout)) > 0 && (fds[0].revents & POLLIN)) {
        // One read empties the counter, so several Wakes end one Wait. The stop descriptor is not
        // read here and stays ready.
        std::uint64_t count = 0;
        (void)!read(Fd(wake_), &count, sizeof count);
    }
}

}  // namespace joycon::app
