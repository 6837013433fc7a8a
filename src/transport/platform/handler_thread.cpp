/*
 * Runs posted jobs one after another, in posting order, on a single worker thread. Post and the
 * destructor change the queue under its mutex and then signal the worker, whose loop uses only its
 * own shared_ptr copy of the queue and nothing of the HandlerThread itself.
 */
#include "transport/platform/handler_thread.h"

namespace joycon::transport::platform {

HandlerThread::HandlerThread() : queue_(std::make_shared<Queue>()) {
    thread_ = std::thread([queue = queue_] {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            queue->ready.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
            // Tested before a job is taken, so stopping wins over queued work.
            if (queue->stopping) return;
            auto job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // captured references go here, outside the lock
            lock.lock();
        }
    });
}

HandlerThread::~HandlerThread() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        queue_->jobs.clear();
    }
    queue_->ready.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void HandlerThread::Post(std::function<void()> job) {
    {
        std::lock_guard lock(queue_->mutex);
        // A job posted once stopping is set is dropped without notice.
        if (queue_->stopping) return;
        queue_->jobs.push_back(std::move(job));
    }
    queue_->ready.notify_one();
}

}  // namespace joycon::transport::platform
