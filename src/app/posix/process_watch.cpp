/*
 * Waits for another process to end, or for a Wake from elsewhere, in a single poll. Open picks the
 * mode for Wait: with a pidfd the kernel reports the end, without one pid_ alone is kept and Wait
 * probes it after each sleep. A nonzero pid_ is what marks the watch as open, in both modes.
 */
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "app/os_services.h"

namespace joycon::app {
namespace {

using namespace std::chrono_literals;

// How often a process watched without a pidfd is looked for.
constexpr auto kExistenceCheck = 500ms;

// Watches with a pidfd, which becomes readable when the process ends; on kernels without
// pidfd_open it checks the process's existence every kExistenceCheck instead.
class PosixProcessWatch final : public IProcessWatch {
public:
    PosixProcessWatch() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PosixProcessWatch() override {
        Close();
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    bool Open(std::uint32_t pid) override {
        Close();
        // 0 is the mark for "closed", and a value above INT32_MAX would turn negative as pid_t,
        // which kill takes for a process group.
        if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd >= 0) {
            pidFd_ = fd;
            pid_ = pid;
            return true;
        }
        // Other errors, such as ESRCH for a pid that is gone, leave nothing to watch.
        if (errno != ENOSYS && errno != EPERM) return false;
        if (!Exists(pid)) return false;
        pid_ = pid;  // fallback: existence checks
        return true;
    }

    void Close() override {
        if (pidFd_ >= 0) close(pidFd_);
        pidFd_ = -1;
        pid_ = 0;
    }

    bool IsOpen() const override { return pid_ != 0; }

    bool Wait(std::optional<std::chrono::milliseconds> timeout) override {
        // No timeout or 2 s becomes 500 ms, while 200 ms stays. Wait can thus return false before
        // the caller's time is up.
        if (IsOpen() && pidFd_ < 0) timeout = std::min(timeout.value_or(kExistenceCheck), kExistenceCheck);
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
        const nfds_t count = pidFd_ >= 0 ? 2 : 1;
        const int ms = timeout ? static_cast<int>(std::clamp<long long>(timeout->count(), 0, INT_MAX)) : -1;
        const int ready = poll(fds, count, ms);
        // A wake wins over an end seen in the same poll; the pidfd stays readable, so the next
        // Wait reports the end.
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t wakes = 0;
            (void)!read(wakeFd_, &wakes, sizeof wakes);  // taken: the next wait sleeps again
            return false;
        }
        if (!IsOpen()) return false;
        const bool ended = pidFd_ >= 0 ? (ready > 0 && (fds[1].revents & POLLIN) != 0) : !Exists(pid_);
        // Closing makes the end reported once: later waits return false until the next Open.
        if (ended) Close();
        return ended;
    }

    void Wake() override {
        const std::uint64_t one = 1;
        if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
    }

private:
    static bool Exists(std::uint32_t pid) {
        // Signal 0 delivers nothing; EPERM still proves that the process is there.
        return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }

    int wakeFd_ = -1;
    int pidFd_ = -1;
    std::uint32_t pid_ = 0;
};

}  // namespace

std::unique_ptr<IProcessWatch> MakeProcessWatch() { return std::make_unique<PosixProcessWatch>(); }

}  // namespace joycon::app
