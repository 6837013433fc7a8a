#include "app/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace joycon::app {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t secondSignal = 0;     // a stop signal that came while stopping
volatile std::sig_atomic_t outputsReleased = 0;  // from now on a second signal may end at once
struct sigaction previousInt;
struct sigaction previousTerm;
struct sigaction previousPipe;

extern "C" void OnStopSignal(int) {
    if (!stopRequested) {
        stopRequested = 1;
        return;
    }
    // Ending before held keys are released would leave them pressed in the desktop.
    if (outputsReleased) ::_exit(0);
    secondSignal = 1;
}

}  // namespace

StopSignals::StopSignals() {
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
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
}

bool StopSignals::Requested() const { return stopRequested != 0; }

void StopSignals::OutputsReleased() {
    outputsReleased = 1;
    if (secondSignal) ::_exit(0);
}

}  // namespace joycon::app
