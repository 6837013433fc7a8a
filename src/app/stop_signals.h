#pragma once
// Ctrl+C and SIGTERM ask the program to stop; it notices within one wait-loop cycle. A second one
// hurries the stop, but never past the release of held keys and buttons.

namespace joycon::app {

class StopSignals {
public:
    // Installs the handlers; also keeps a peer that closed its socket from killing the process
    // with SIGPIPE. The previous handlers come back on destruction.
    StopSignals();
    ~StopSignals();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Requested() const;
    // Held outputs are released: a second stop signal, already received or still to come, ends
    // the process at once with status 0. Before this call a second signal only waits its turn.
    void OutputsReleased();
};

}  // namespace joycon::app
