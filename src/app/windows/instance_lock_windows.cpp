#include <windows.h>

#include <chrono>
#include <thread>

#include "app/os_services.h"
#include "app/windows/unique_handle.h"
#include "common/windows/windows_text.h"

namespace joycon::app {
namespace {

// The lock covers one byte far past the record: a locked range cannot be read through other
// handles, and a second start must read the record while the first holds the lock.
constexpr DWORD kLockOffset = 0x40000000;  // 1 GiB; within what every file system can address

std::string ReadAll(HANDLE file) {
    std::string text;
    char buffer[512];
    ULONGLONG offset = 0;
    for (;;) {
        OVERLAPPED at{};  // on a handle opened for synchronous use, only the position
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, &at) || n == 0) break;
        text.append(buffer, n);
        offset += n;
    }
    return text;
}

bool LockByte(HANDLE file) {
    OVERLAPPED at{};
    at.Offset = kLockOffset;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// The lock belongs to the handle: the system lets go when the process ends, even by
// TerminateProcess, so a stale file never blocks a new start.
class WindowsInstanceLock final : public InstanceLock {
public:
    WindowsInstanceLock(win::UniqueHandle file, std::string config) : file_(std::move(file)), config_(std::move(config)) {}

    bool Publish(std::uint16_t port) override {
        const std::string text = FormatRunningInstance({static_cast<std::uint32_t>(GetCurrentProcessId()), port, config_});
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.Get())) return false;
        DWORD written = 0;
        return WriteFile(file_.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }

private:
    win::UniqueHandle file_;  // closing it releases the lock
    std::string config_;
};

}  // namespace

InstanceClaim ClaimInstance(const std::filesystem::path& lockFile, const std::string& config) {
    InstanceClaim claim;
    // Shared for reading and writing: the lock, not the sharing mode, keeps a second instance out,
    // so a virus scanner or indexer that opens the file cannot pass for one. Not inherited by
    // child processes, which would otherwise keep it open.
    win::UniqueHandle file(CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        claim.error = "open " + win::Utf8Path(lockFile) + ": " + win::SystemErrorText(GetLastError());
        return claim;
    }
    if (LockByte(file.Get())) {
        auto lock = std::make_unique<WindowsInstanceLock>(std::move(file), config);
        lock->Publish(0);
        claim.lock = std::move(lock);
        return claim;
    }
    const DWORD failure = GetLastError();
    if (failure != ERROR_LOCK_VIOLATION) {
        claim.error = "lock " + win::Utf8Path(lockFile) + ": " + win::SystemErrorText(failure);
        return claim;
    }
    // The holder writes its port once its server is up; a start that overlaps ours waits for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        claim.other = ParseRunningInstance(ReadAll(file.Get()));
        if ((claim.other && claim.other->port != 0) || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!claim.other) claim.other = RunningInstance{0, 0, config};
    return claim;
}

}  // namespace joycon::app
