/*
 * Hands controller events to one subscriber, from the thread running Loop or directly on the
 * caller's thread in DeliverInput. Both paths claim the subscriber by setting delivering_ under
 * mutex_, call it with the lock released and give it back through FinishDelivery.
 */
#include "transport/event_delivery.h"

#include <utility>

namespace joycon::transport {

void EventDelivery::Start(ControllerEventHandler handler) {
    {
        // Reset before the thread exists: with closing_ still set and backlog_ at 0, Loop would
        // return at once.
        std::lock_guard lock(mutex_);
        closing_ = false;
    }
    callback_ = std::move(handler);
    thread_ = std::thread([this] { Loop(); });
}

void EventDelivery::Push(ControllerEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

void EventDelivery::DeliverInput(ControllerEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        if (delivering_ || !events_.empty() || !callback_) {
            events_.push_back(std::move(event));
            ready_.notify_one();
            return;
        }
        delivering_ = true;
    }
    // Called without mutex_, so the subscriber may itself Push; that event then waits in the
    // queue.
    Invoke(event);
    FinishDelivery();
}

void EventDelivery::Close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        backlog_ = events_.size();
    }
    ready_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void EventDelivery::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void EventDelivery::FinishDelivery() {
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        delivering_ = false;
        more = !events_.empty() || closing_;
    }
    if (more) ready_.notify_one();
}

void EventDelivery::Invoke(const ControllerEvent& event) {
    try {
        callback_(event);
    } catch (...) {
        // A failing subscriber must not end delivery of later events.
    }
}

void EventDelivery::Loop() {
    for (;;) {
        ControllerEvent event;
        {
            std::unique_lock lock(mutex_);
            // Close with three events queued sets backlog_ to 3; three passes count it down to 0
            // and the next returns, even if more were pushed meanwhile.
            ready_.wait(lock, [this] { return (closing_ && backlog_ == 0) || (!delivering_ && !events_.empty()); });
            if (closing_ && backlog_ == 0) return;
            if (closing_) --backlog_;
            event = std::move(events_.front());
            events_.pop_front();
            delivering_ = true;
        }
        if (callback_) Invoke(event);
        FinishDelivery();
    }
}

}  // namespace joycon::transport
