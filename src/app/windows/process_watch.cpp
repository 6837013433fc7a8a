#include <windows.h>

#include <algorithm>

#include "app/os_services.h"
#include "app/windows/unique_handle.h"

namespace joycon::app {
namespace {

// How often a process that lets us open no handle is looked for.
constexpr std::chrono::milliseconds kExistenceCheck{500};

DWORD WaitMilliseconds(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout) return INFINITE;
    if (timeout->count() <= 0) return 0;
    if (timeout->count() >= static_cast<long long>(INFINITE)) return INFINITE - 1;
    return static_cast<DWORD>(timeout->count());
}

// Watches with a process handle, which is signalled when the process ends. A process that lets
// us open no handle at all (another user's, a protected one) is checked for existence every
// kExistenceCheck instead.
class WindowsProcessWatch final : public IProcessWatch {
public:
    // Auto reset: the wait a wake ends takes it.
    WindowsProcessWatch() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~WindowsProcessWatch() override { Close(); }

    bool Open(std::uint32_t pid) override {
        Close();
        if (pid == 0) return false;
        win::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
        if (process) {
            // An ended process stays openable while anyone holds a handle to it.
            if (WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) return false;
            process_ = std::move(process);
            pid_ = pid;
            return true;
        }
        if (GetLastError() != ERROR_ACCESS_DENIED) return false;
        pid_ = pid;  // fallback: existence checks
        return true;
    }

    void Close() override {
        process_.Reset();
        pid_ = 0;
    }

    bool IsOpen() const override { return pid_ != 0; }

    bool Wait(std::optional<std::chrono::milliseconds> timeout) override {
        if (IsOpen() && !process_) timeout = std::min(timeout.value_or(kExistenceCheck), kExistenceCheck);
        HANDLE handles[2];
        DWORD count = 0;
        if (wake_) handles[count++] = wake_.Get();
        if (process_) handles[count++] = process_.Get();
        DWORD result = WAIT_TIMEOUT;
        if (count > 0) {
            result = WaitForMultipleObjects(count, handles, FALSE, WaitMilliseconds(timeout));
        } else {
            Sleep(WaitMilliseconds(timeout));
        }
        const bool signalled = result - WAIT_OBJECT_0 < count;
        if (signalled && handles[result - WAIT_OBJECT_0] == wake_.Get()) return false;
        if (!IsOpen()) return false;
        const bool ended = process_ ? signalled : !Exists(pid_);
        if (ended) Close();
        return ended;
    }

    void Wake() override {
        if (wake_) SetEvent(wake_.Get());
    }

private:
    static bool Exists(std::uint32_t pid) {
        win::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
        DWORD status = 0;
        return GetExitCodeProcess(process.Get(), &status) && status == STILL_ACTIVE;
    }

    win::UniqueHandle wake_;
    win::UniqueHandle process_;
    std::uint32_t pid_ = 0;
};

}  // namespace

std::unique_ptr<IProcessWatch> MakeProcessWatch() { return std::make_unique<WindowsProcessWatch>(); }

}  // namespace joycon::app
