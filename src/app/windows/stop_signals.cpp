#include "app/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace joycon::app {
namespace {

// The system calls the handler on a thread of its own, one per event, so two can overlap.
std::atomic<bool> stopRequested{false};
std::atomic<bool> secondRequest{false};    // a stop request that came while stopping
std::atomic<bool> outputsReleased{false};  // from now on a second request may end at once
HANDLE requestedEvent = nullptr;            // set with the first request, for the shell's wait

// After the handler returns from a close, logoff or shutdown event, the system ends the process
// (and after about 5 s it does so anyway). Keeping the handler busy gives the wait loop the time
// to release held keys and stop on its own, which ends this thread with the process.
void AwaitTheEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (outputsReleased.load()) std::_Exit(0);
    // Still holding keys: returning lets the system end the process, as it would in a moment.
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: break;
        default: return FALSE;
    }
    if (!stopRequested.exchange(true)) {
        SetEvent(requestedEvent);
    } else {
        // Ending before held keys are released would leave them pressed in the desktop. Recorded
        // before the check so that OutputsReleased, which stores and checks in the other order,
        // cannot miss it.
        secondRequest.store(true);
        if (outputsReleased.load()) std::_Exit(0);
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) AwaitTheEnd();
    return TRUE;
}

}  // namespace

// Windows has no SIGPIPE: a send to a peer that closed fails with an error instead. A process
// started with Ctrl+C disabled (CREATE_NEW_PROCESS_GROUP) keeps it so: its starter stops it with
// Ctrl+Break.
StopSignals::StopSignals() {
    // Manual reset, never reset: a stop is final.
    requestedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!requestedEvent) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
    stopRequested.store(false);
    secondRequest.store(false);
    outputsReleased.store(false);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Removing ours leaves the handlers registered before it in charge again.
StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    CloseHandle(requestedEvent);
    requestedEvent = nullptr;
}

bool StopSignals::Requested() const { return stopRequested.load(); }

void StopSignals::OutputsReleased() {
    outputsReleased.store(true);
    if (secondRequest.load()) std::_Exit(0);
}

std::intptr_t StopSignals::WaitHandle() const { return reinterpret_cast<std::intptr_t>(requestedEvent); }

}  // namespace joycon::app
