#pragma once
// The manager's events on their way to the subscriber: in order and never two at once, from the
// event thread, or at once on the receiving thread for an input report when nothing waits.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "transport/controller_events.h"

namespace joycon::transport {

class EventDelivery {
public:
    EventDelivery() = default;
    ~EventDelivery() { Close(); }
    EventDelivery(const EventDelivery&) = delete;
    EventDelivery& operator=(const EventDelivery&) = delete;

    // Starts the event thread; the handler receives every event from then on.
    void Start(ControllerEventHandler handler);
    void Push(ControllerEvent event);
    // An input report goes to the subscriber on the thread that received it when nothing is queued
    // or being delivered: a hand-off to the event thread costs tens of microseconds of wake-up on
    // every report. Otherwise it queues behind the earlier events, so the order is kept.
    void DeliverInput(ControllerEvent event);
    // Delivers what is queued now and nothing later, then ends the event thread: streams still run
    // until their connections close, and reports arriving faster than the subscriber takes them
    // would otherwise keep the thread from ever ending.
    void Close();
    // Forgets what arrived after Close, so that a later Start begins clean.
    void Clear();

private:
    void Loop();
    void FinishDelivery();
    void Invoke(const ControllerEvent& event);

    ControllerEventHandler callback_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ControllerEvent> events_;
    bool closing_ = false;       // a report arriving now belongs to nobody
    std::size_t backlog_ = 0;    // events queued when closing began: the only ones still delivered
    bool delivering_ = false;    // the subscriber is being called: deliveries never overlap
    std::thread thread_;
};

}  // namespace joycon::transport
