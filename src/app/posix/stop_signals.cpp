#include "app/stop_signals.h"

#include <signal.h>

#include <csignal>

namespace joycon::app {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
struct sigaction previousInt;
struct sigaction previousTerm;
struct sigaction previousPipe;

extern "C" void OnStopSignal(int) { stopRequested = 1; }

}  // namespace

StopSignals::StopSignals() {
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second Ctrl+C during a slow shutdown ends the program the default way.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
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

}  // namespace joycon::app
