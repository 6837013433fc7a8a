// The fake's thread pool.

#include "winrt_fakes/fake_scheduler.h"

namespace joycon::transport::winrt::fake::detail {

bool Scheduler::Post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size()) workers_.emplace_back([this] { Work(); });
    ready_.notify_one();
    return true;
}

void Scheduler::Shutdown() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
    }
    ready_.notify_all();
    for (std::thread& worker : workers) worker.join();
}

void Scheduler::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping, and nothing left to run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what it holds is released before the lock is taken again
        lock.lock();
    }
}

}  // namespace joycon::transport::winrt::fake::detail
