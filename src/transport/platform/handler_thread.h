#pragma once
// The thread a backend runs its handlers on, so that a handler may call any blocking platform
// operation without stalling the system thread that delivered the event.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace joycon::transport::platform {

class HandlerThread {
public:
    HandlerThread();
    // Ends after the job in progress; queued jobs are dropped. Joins, except when the last owner
    // lets go from inside a job: that thread cannot join itself and is left to finish on its own.
    ~HandlerThread();
    HandlerThread(const HandlerThread&) = delete;
    HandlerThread& operator=(const HandlerThread&) = delete;

    void Post(std::function<void()> job);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };
    std::shared_ptr<Queue> queue_;  // shared with the thread, which may outlive this object
    std::thread thread_;
};

}  // namespace joycon::transport::platform
