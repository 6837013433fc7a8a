#include "app/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace joycon::app {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t secondSignal = 0;     // a stop signal that came while stopping
volatile std::sig_atomic_t outputsReleased = 0;  // from now on a second signal may end at once
// The handler writes a byte here, so that a wait on the other end wakes (the self-pipe).
int wakeRead = -1;
int wakeWrite = -1;
struct sigaction previousInt;
struct sigaction previousTerm;
struct sigaction previousPipe;

extern "C" void OnStopSignal(int) {
    if (!stopRequested) {
        stopRequested = 1;
        const int saved = errno;
        const char byte = 1;
        (void)!::write(wakeWrite, &byte, 1);
        errno = saved;
        return;
    }
    // Ending before held keys are released would leave them pressed in the desktop.
    if (outputsReleased) ::_exit(0);
    secondSignal = 1;
}

}  // namespace

StopSignals::StopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    wakeRead = fds[0];
    wakeWrite = fds[1];
    stopRequested = 0;
    secondSignal = 0;
    outputsReleased = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Both stop signals are blocked while the handler runs, so its counting is not interleaved.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe);
}

StopSignals::~StopSignals() {
    // Stopping: the process ends right after this, and a second signal still on its way must find
    // this handler (which ends with status 0), not the default one (killed, status 143).
    if (stopRequested) return;
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

bool StopSignals::Requested() const { return stopRequested != 0; }

void StopSignals::OutputsReleased() {
    outputsReleased = 1;
    if (secondSignal) ::_exit(0);
}

std::intptr_t StopSignals::WaitHandle() const { return wakeRead; }

}  // namespace joycon::app
