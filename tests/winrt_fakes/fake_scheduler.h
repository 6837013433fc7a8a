#pragma once
// The fake's own threads, standing in for the runtime's thread pool. A job may wait for another
// (a Completed handler blocking on the next operation), so a worker is added whenever none is
// idle; Shutdown runs what is queued and joins every worker.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace joycon::transport::winrt::fake::detail {

class Scheduler {
public:
    Scheduler() = default;
    ~Scheduler() { Shutdown(); }
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // False once shutting down: the job was not taken.
    bool Post(std::function<void()> job);
    // Must not be called from one of its own jobs.
    void Shutdown();

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace joycon::transport::winrt::fake::detail
