/*
 * Blocks the shell's thread until a wake, a stop request, a signalled console handle or the time
 * limit. Wait does not report which of them ended it. A Wake sent before Wait begins is kept by
 * the event and ends the next wait at once.
 */
#include "app/shell_wait.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace joycon::app {
namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD WaitMilliseconds(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout) return INFINITE;
    // Stays below INFINITE, so a huge timeout cannot become an endless wait; a negative one
    // becomes 0.
    return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INFINITE - 1));
}

}  // namespace

// Auto reset: the wait a wake ends takes it.
ShellWait::ShellWait() : wake_(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, FALSE, FALSE, nullptr))) {
    if (!wake_) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
}

ShellWait::~ShellWait() { CloseHandle(Handle(wake_)); }

void ShellWait::Wake() { SetEvent(Handle(wake_)); }

void ShellWait::Wait(const StopSignals& stop, const ConsoleInput* console,
                     std::optional<std::chrono::milliseconds> timeout) {
    HANDLE handles[3] = {Handle(wake_), Handle(stop.WaitHandle()), nullptr};
    DWORD count = 2;
    if (console) {
        const ConsoleInput::Watch watch = console->ToWatch();
        if (watch.handle) handles[count++] = Handle(*watch.handle);
        // The shorter limit wins: 500 ms with a lookAgain of 50 ms waits at most 50 ms.
        if (watch.lookAgain && (!timeout || *watch.lookAgain < *timeout)) timeout = watch.lookAgain;
    }
    WaitForMultipleObjects(count, handles, FALSE, WaitMilliseconds(timeout));
}

}  // namespace joycon::app
