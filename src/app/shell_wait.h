#pragma once
// What the shell's loop sleeps on: a stop signal, input on the console, a wake from another thread
// (a new configured port) or the end of a time it asked for (a port move waiting for a quiet
// spell). Nothing else wakes it, so an idle program sleeps. Implemented per platform.

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/console_input.h"
#include "app/stop_signals.h"

namespace joycon::app {

class ShellWait {
public:
    // Throws std::system_error when the system gives no handle to wake a wait with.
    ShellWait();
    ~ShellWait();

    ShellWait(const ShellWait&) = delete;
    ShellWait& operator=(const ShellWait&) = delete;

    // Makes the current or the next Wait return. Any thread.
    void Wake();

    // Returns once a stop is requested, the console (when given) may hold input, Wake was called
    // since the last return, or the timeout (none: no limit) has passed. The caller looks at each
    // of them after every return.
    void Wait(const StopSignals& stop, const ConsoleInput* console, std::optional<std::chrono::milliseconds> timeout);

private:
    std::intptr_t wake_;
};

}  // namespace joycon::app
