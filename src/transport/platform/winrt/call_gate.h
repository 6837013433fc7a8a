#pragma once
// Where the backend's blocking calls wait for Windows: a wait ends when its operation completes
// or, once the gate is closed, at once (a stop must not wait out a connection attempt).

#include <condition_variable>
#include <functional>
#include <mutex>

namespace joycon::transport::winrt {

class CallGate {
public:
    // Waits until `done` holds (checked under the gate's lock); false when the gate closed first.
    bool Wait(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done() || closed_; });
        return done();
    }
    // Runs `change` under the gate's lock and wakes the waits.
    void Signal(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    void SetClosed(bool closed) {
        Signal([&] { closed_ = closed; });
    }
    bool Closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
};

}  // namespace joycon::transport::winrt
