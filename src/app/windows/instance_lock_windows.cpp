#include <windows.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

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

// Windows's own reading of a path: absolute, "/" as "\\", "." and ".." taken away by the text (as
// every file call does, before any folder is looked at).
std::wstring FullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return path;
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);  // n is the size needed, terminator included
    }
}

// How the file system names what is at the path: long names for 8.3 ones, the case on disk,
// links and substituted drives resolved. Nothing when nothing there can be opened.
std::optional<std::wstring> FinalPath(const std::wstring& path) {
    // No access asked for and every sharing mode: opens even what another program holds open.
    win::UniqueHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::nullopt;
    std::wstring named(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(handle.Get(), named.data(), static_cast<DWORD>(named.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < named.size()) {
            named.resize(n);
            return named;
        }
        named.resize(n);
    }
}

// Names compare as the file system compares them: without regard to case.
std::wstring UpperCase(const std::wstring& text) {
    if (text.empty()) return text;
    std::wstring upper(text.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                                upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    return n == static_cast<int>(upper.size()) ? upper : text;
}

}  // namespace

// The final path of the deepest part of the path that exists, the rest as written, in upper case.
// Not the volume serial number and file index of GetFileInformationByHandle: each save replaces the
// file by a rename, which gives it a new index, and the folder may not exist until the first save,
// so an identity would change under a running instance. A final path stays the same through both.
std::string InstanceKey(const std::filesystem::path& config) {
    const std::filesystem::path full = FullPath(config.wstring());
    std::filesystem::path existing = full;
    std::vector<std::wstring> rest;  // the names below existing, innermost first
    std::optional<std::wstring> named = FinalPath(existing.wstring());
    while (!named && existing.has_relative_path()) {
        rest.push_back(existing.filename().wstring());
        existing = existing.parent_path();
        named = FinalPath(existing.wstring());
    }
    std::wstring key = named ? *named : full.wstring();
    if (!named) rest.clear();  // nothing exists: the whole path as written
    for (auto name = rest.rbegin(); name != rest.rend(); ++name) {
        if (!key.empty() && key.back() != L'\\') key += L'\\';
        key += *name;
    }
    return win::Utf8FromWide(UpperCase(key));
}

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
