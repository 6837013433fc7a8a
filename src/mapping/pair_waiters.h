#pragma once
// Callers of Pair waiting for the outcome of their side's bonding, which the manager reports as an
// event on its own thread.

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "transport/controller_events.h"

namespace joycon::webgui {

class PairWaiters {
public:
    // Forgets the side's last outcome; called before the request is made, so that none is missed.
    void Begin(transport::JoyConSide side);
    void Succeeded(transport::JoyConSide side, const std::string& saveWarning);
    void Failed(transport::JoyConSide side, const std::string& error);
    // Waits at most timeout for the outcome begun last. On failure, error holds an English sentence;
    // on success, saveWarning (when given) receives the recorder's save error.
    bool Wait(transport::JoyConSide side, std::chrono::milliseconds timeout, std::string& error,
              std::string* saveWarning);

private:
    struct Waiter {
        bool done = false;
        bool succeeded = false;
        std::string error;
        std::string saveWarning;
    };

    std::mutex mutex_;
    std::condition_variable signal_;
    std::array<Waiter, 2> waiters_;
};

}  // namespace joycon::webgui
