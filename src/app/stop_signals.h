#pragma once
// Ctrl+C and SIGTERM ask the program to stop; the shell's wait wakes at once (WaitHandle). A second
// one hurries the stop, but never past the release of held keys and buttons.

#include <cstdint>

namespace joycon::app {

class StopSignals {
public:
    // Installs the handlers; also keeps a peer that closed its socket from killing the process
    // with SIGPIPE. The previous handlers come back on destruction. Throws std::system_error when
    // the system gives no handle to wake a wait with.
    StopSignals();
    ~StopSignals();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Requested() const;
    // Held outputs are released: a second stop signal, already received or still to come, ends
    // the process at once with status 0. Before this call a second signal only waits its turn.
    void OutputsReleased();

    // Ready for a wait once a stop is requested, and from then on: a descriptor that turns
    // readable (POSIX) or an event that is set (Windows).
    std::intptr_t WaitHandle() const;
};

}  // namespace joycon::app
