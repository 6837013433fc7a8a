#pragma once
// Ending the process at once (quit route, parent watcher) without the orderly shutdown. Keys held
// through a controller must not stay pressed in the system, so the held outputs are released
// first.

#include <functional>
#include <mutex>

namespace joycon::app {

class ProcessEnd {
public:
    // What releases every held output; empty while no runtime exists.
    void SetReleaseOutputs(std::function<void()> release);

    // Releases the outputs, flushes the console streams and ends the process with the status.
    // Holds its lock to the end, so a runtime being torn down waits in SetReleaseOutputs.
    [[noreturn]] void EndNow(int status);

private:
    std::mutex mutex_;
    std::function<void()> releaseOutputs_;
};

}  // namespace joycon::app
