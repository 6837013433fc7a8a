#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/os_services.h"

namespace joycon::app {
namespace {

std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

// flock belongs to the open file: the kernel lets go when the process ends, even by SIGKILL, so a
// stale file never blocks a new start.
class PosixInstanceLock final : public InstanceLock {
public:
    PosixInstanceLock(int fd, std::string config) : fd_(fd), config_(std::move(config)) {}
    ~PosixInstanceLock() override { close(fd_); }

    bool Publish(std::uint16_t port) override {
        const std::string text =
            FormatRunningInstance({static_cast<std::uint32_t>(getpid()), port, config_});
        if (ftruncate(fd_, 0) != 0) return false;
        return pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }

private:
    int fd_;
    std::string config_;
};

}  // namespace

// The path with links and "." / ".." resolved as far as it exists. Not the file's (device, inode):
// each save replaces the file by a rename, which gives it a new inode, and the folder may not exist
// until the first save; the path stays the same through both.
std::string InstanceKey(const std::filesystem::path& config) {
    std::error_code ignored;
    std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(config, ignored), ignored);
    if (key.empty()) key = config;
    return key.string();
}

InstanceClaim ClaimInstance(const std::filesystem::path& lockFile, const std::string& config) {
    InstanceClaim claim;
    const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        claim.error = "open " + lockFile.string() + ": " + std::generic_category().message(errno);
        return claim;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        auto lock = std::make_unique<PosixInstanceLock>(fd, config);
        lock->Publish(0);
        claim.lock = std::move(lock);
        return claim;
    }
    const int failure = errno;
    if (failure != EWOULDBLOCK) {
        close(fd);
        claim.error = "lock " + lockFile.string() + ": " + std::generic_category().message(failure);
        return claim;
    }
    // The holder writes its port once its server is up; a start that overlaps ours waits for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        claim.other = ParseRunningInstance(ReadAll(fd));
        if ((claim.other && claim.other->port != 0) || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!claim.other) claim.other = RunningInstance{0, 0, config};
    close(fd);
    return claim;
}

}  // namespace joycon::app
