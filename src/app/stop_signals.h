#pragma once
// Ctrl+C and SIGTERM ask the program to stop; it notices within one wait-loop cycle.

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
};

}  // namespace joycon::app
