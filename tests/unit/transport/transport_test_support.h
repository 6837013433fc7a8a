#pragma once
// Shared helpers of the transport tests: fast timing that records its pauses, quiet scenarios
// driven by hand, and a log of manager events that tests can wait on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/controller_events.h"
#include "transport/platform/sim/sim_scenario.h"
#include "transport/timing.h"

namespace joycon::transport::testing {

using namespace std::chrono_literals;

// Pauses are recorded, not waited; an unanswered pairing step costs 150 ms.
class RecordedTiming {
public:
    RecordedTiming() {
        timing.afterCommand = 50ms;
        timing.afterSetupFrames = 500ms;
        timing.discoveryRetry = 300ms;
        timing.pairingStepTimeout = 150ms;
        timing.sleep = [log = log_](Timing::Duration d) {
            std::lock_guard lock(log->mutex);
            log->pauses.push_back(d.count());
        };
    }
    std::vector<long> Pauses() const {
        std::lock_guard lock(log_->mutex);
        return log_->pauses;
    }
    void Clear() {
        std::lock_guard lock(log_->mutex);
        log_->pauses.clear();
    }
    Timing timing;

private:
    struct Log {
        std::mutex mutex;
        std::vector<long> pauses;
    };
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

// Advertising only on request, reports every 2 ms.
inline sim::SimScenario QuietScenario(std::vector<sim::SimControllerConfig> controllers) {
    sim::SimScenario scenario;
    scenario.advertiseInterval = 0ms;
    for (auto& controller : controllers) controller.interval = 2ms;
    scenario.controllers = std::move(controllers);
    return scenario;
}

inline sim::SimScenario QuietScenario() { return QuietScenario(sim::DefaultSimScenario().controllers); }

class EventLog {
public:
    ControllerEventHandler Handler() {
        return [this](const ControllerEvent& event) {
            {
                std::lock_guard lock(mutex_);
                events_.push_back(event);
            }
            changed_.notify_all();
        };
    }

    // The nth (from 0) event of that type and side; fails the test after 5 s.
    ControllerEvent WaitFor(ControllerEventType type, JoyConSide side, std::size_t nth = 0) {
        std::unique_lock lock(mutex_);
        const ControllerEvent* found = nullptr;
        const bool ok = changed_.wait_for(lock, 5s, [&] {
            std::size_t seen = 0;
            for (const auto& event : events_) {
                if (event.type == type && event.side == side && seen++ == nth) {
                    found = &event;
                    return true;
                }
            }
            return false;
        });
        if (!ok) {
            ADD_FAILURE() << "no event #" << nth << " of type " << static_cast<int>(type) << " for side "
                          << static_cast<int>(side);
            return {};
        }
        return *found;
    }

    // Everything but input reports, in order.
    std::vector<ControllerEvent> NonInput() const {
        std::lock_guard lock(mutex_);
        std::vector<ControllerEvent> out;
        for (const auto& e : events_) {
            if (e.type != ControllerEventType::InputReport) out.push_back(e);
        }
        return out;
    }

    std::size_t Count(ControllerEventType type, JoyConSide side) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& e : events_) n += e.type == type && e.side == side;
        return n;
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ControllerEvent> events_;
};

}  // namespace joycon::transport::testing
