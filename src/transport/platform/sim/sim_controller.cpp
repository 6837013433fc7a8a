/*
 * Simulates one controller with a worker thread that works off pending_, streams input reports at
 * the configured interval and drops the link when a set time runs out. Callers change state under
 * mutex_ and wake the worker, which runs the handlers, except that DropLinkNow calls link handlers
 * and Unsubscribe calls its hook on the caller's thread. Each time the link comes up the session
 * number rises, and writes, configuration and queued notifications that carry an older number have
 * no effect. Losing the link turns all notifications off, so a client must enable them again.
 */
#include "transport/platform/sim/sim_controller.h"

#include <utility>

#include "common/clock.h"
#include "transport/platform/sim/idle_report.h"

namespace joycon::transport::sim {

using platform::ClientConfiguration;
using platform::GattStatus;

// The address seeds the noise, so a given address repeats its jitter from run to run; the | 1
// keeps the seed from being zero.
SimController::SimController(SimControllerConfig config)
    : config_(std::move(config)),
      responder_(config_),
      noise_(static_cast<std::minstd_rand::result_type>(config_.address | 1)),
      thread_([this] { Run(); }) {}

SimController::~SimController() { Shutdown(); }

void SimController::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A second call, such as the destructor's after an explicit Shutdown, ends here because the
    // thread is already joined or detached.
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // released from inside one of its own handlers; Run ends on its own
    } else {
        thread_.join();
    }
}

bool SimController::IsLinked() const {
    std::lock_guard lock(mutex_);
    return linked_;
}

void SimController::AddHandle() {
    std::lock_guard lock(mutex_);
    ++handles_;
}

void SimController::ReleaseHandle() {
    std::lock_guard lock(mutex_);
    if (--handles_ == 0 && linked_) UnlinkLocked();
}

std::optional<std::uint64_t> SimController::Link() {
    std::lock_guard lock(mutex_);
    // Each failed discovery uses up one injected failure and leaves the link alone: after
    // FailServiceDiscovery(2) two calls return empty and the third links.
    if (discoveryFailures_ > 0) {
        --discoveryFailures_;
        return std::nullopt;
    }
    // A link that is already up keeps its session, so characteristics from an earlier discovery
    // stay valid after another one.
    if (!linked_) {
        linked_ = true;
        ++session_;
        pending_.push_back(Pending::Of(Pending::Kind::LinkChange));
        wake_.notify_all();
    }
    return session_;
}

void SimController::Write(CharacteristicRole role, std::uint64_t session, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    // Comes before the link and session checks, so the injected error is thrown on a stale
    // characteristic too. It is not cleared, so later command writes throw as well.
    if (role == CharacteristicRole::Command && writeError_) throw *writeError_;
    if (!linked_ || session != session_ || role != CharacteristicRole::Command) return;
    // Recorded before the responder decides, so frames that get no answer are listed too.
    commandFrames_.push_back(bytes);
    auto answer = responder_.Answer(bytes);
    const CharacteristicRole responseRole = ResponseRole();
    if (!answer || responseRole == CharacteristicRole::None) return;
    // Queued, because the response handler must run without mutex_, which is held here. Whether
    // notifications are enabled for that role is checked at delivery.
    pending_.push_back(Pending{Pending::Kind::Notification, responseRole, session_, std::move(*answer)});
    wake_.notify_all();
}

GattStatus SimController::WriteClientConfiguration(CharacteristicRole role, std::uint64_t session,
                                                   ClientConfiguration value) {
    std::lock_guard lock(mutex_);
    if (!linked_ || session != session_) return GattStatus::Unreachable;
    const bool enable = value == ClientConfiguration::Notify;
    if (role == CharacteristicRole::InputReport && enable) {
        if (config_.refuseNotify) return GattStatus::ProtocolError;
        // Enabling again while already enabled keeps the report position and both timers. The
        // first report comes one interval after enabling, and a disconnectAfter of zero sets no
        // drop time.
        if (!notifying_[Index(role)]) {
            const auto now = Clock::now();
            reportIndex_ = 0;
            nextReportAt_ = now + config_.interval;
            if (config_.disconnectAfter.count() > 0) dropAt_ = now + config_.disconnectAfter;
        }
    }
    notifying_[Index(role)] = enable;
    wake_.notify_all();
    return GattStatus::Success;
}

platform::Token SimController::Subscribe(CharacteristicRole role, std::uint64_t session,
                                         platform::ValueChangedHandler handler) {
    return valueLists_[Index(role)].Add(std::move(handler), session);
}

void SimController::Unsubscribe(CharacteristicRole role, platform::Token token) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Emptying the slot before the call makes the hook run once, even if it unsubscribes again
        // itself. It is called without the lock, so it may use the controller, and before the
        // removal, so the handler is still registered while it runs.
        hook = std::exchange(unsubscribeHooks_[Index(role)], nullptr);
    }
    if (hook) hook();
    valueLists_[Index(role)].Remove(token);
}

platform::Token SimController::SubscribeLink(std::function<void()> handler) { return linkList_.Add(std::move(handler)); }

void SimController::UnsubscribeLink(platform::Token token) { linkList_.Remove(token); }

void SimController::NoteThroughputRequest() {
    std::lock_guard lock(mutex_);
    ++throughputRequests_;
}

void SimController::FailServiceDiscovery(int times) {
    std::lock_guard lock(mutex_);
    discoveryFailures_ = times;
}

void SimController::FailCommandWrites(std::int32_t code, std::string message) {
    std::lock_guard lock(mutex_);
    writeError_.emplace(code, message);
}

void SimController::DropLink() { Enqueue(Pending::Of(Pending::Kind::LinkLoss)); }

void SimController::DropLinkNow() {
    {
        std::lock_guard lock(mutex_);
        if (!linked_) return;
        UnlinkLocked();
    }
    linkList_.Invoke(0);
}

void SimController::OnNextUnsubscribe(CharacteristicRole role, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    unsubscribeHooks_[Index(role)] = std::move(hook);
}

void SimController::Notify(CharacteristicRole role, std::vector<std::uint8_t> bytes) {
    std::unique_lock lock(mutex_);
    // Stamped with the session at the time of the call, so a relink before delivery discards the
    // notification. The lock is released first because Enqueue takes the same non-recursive mutex.
    const std::uint64_t session = session_;
    lock.unlock();
    Enqueue(Pending{Pending::Kind::Notification, role, session, std::move(bytes)});
}

std::vector<std::vector<std::uint8_t>> SimController::CommandFrames() const {
    std::lock_guard lock(mutex_);
    return commandFrames_;
}

std::size_t SimController::HandlerCount(CharacteristicRole role) const { return valueLists_[Index(role)].Count(); }

std::optional<SimBond> SimController::Bond() const {
    std::lock_guard lock(mutex_);
    return responder_.Bond();
}

int SimController::ThroughputRequests() const {
    std::lock_guard lock(mutex_);
    return throughputRequests_;
}

std::uint64_t SimController::ReportsSent() const {
    std::lock_guard lock(mutex_);
    return reportsSent_;
}

int SimController::OpenHandles() const {
    std::lock_guard lock(mutex_);
    return handles_;
}

void SimController::Enqueue(Pending pending) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(pending));
    }
    wake_.notify_all();
}

CharacteristicRole SimController::ResponseRole() const {
    switch (config_.responseSlot) {
        case ResponseSlot::Primary: return CharacteristicRole::CommandResponse;
        case ResponseSlot::SecondA:
        case ResponseSlot::SecondB: return CharacteristicRole::CommandResponseSecond;
        case ResponseSlot::None: break;
    }
    return CharacteristicRole::None;
}

// The caller holds mutex_. Queued notifications stay in pending_ and are discarded at delivery,
// since the link is down or the session has moved on.
void SimController::UnlinkLocked() {
    linked_ = false;
    notifying_ = {};
    dropAt_.reset();
}

std::vector<std::uint8_t> SimController::NextReportLocked() {
    if (config_.reports.empty()) {
        const double seconds = std::chrono::duration<double>(Clock::now() - startedAt_).count();
        // The stamp wraps every 65536 ticks, about 6.55 seconds: at 7 seconds, 70000 becomes 4464.
        // The step through uint64_t matters because converting an out-of-range double straight to
        // uint16_t is undefined.
        const auto stamp = static_cast<std::uint16_t>(static_cast<std::uint64_t>(seconds * kSimMotionTicksPerSecond));
        return MakeIdleReport(noise_, config_.motion, stamp);
    }
    std::vector<std::uint8_t> report = config_.reports[reportIndex_];
    // With three reports the indexes run 0, 1, 2, 0 when looping and 0, 1, 2, 2 otherwise, the
    // last one repeating.
    if (reportIndex_ + 1 < config_.reports.size()) {
        ++reportIndex_;
    } else if (config_.loop) {
        reportIndex_ = 0;
    }
    return report;
}

// Handlers are always called with the lock released, so they may call back into the controller.
void SimController::Perform(std::unique_lock<std::mutex>& lock, Pending pending) {
    switch (pending.kind) {
        case Pending::Kind::Notification: {
            const bool deliver = linked_ && pending.session == session_ && notifying_[Index(pending.role)];
            if (!deliver) return;
            lock.unlock();
            lastDeliveryNs_ = MonotonicNanoseconds();
            valueLists_[Index(pending.role)].Invoke(pending.session, pending.bytes);
            break;
        }
        case Pending::Kind::LinkChange:
            lock.unlock();
            linkList_.Invoke(0);
            break;
        case Pending::Kind::LinkLoss:
            if (!linked_) return;
            UnlinkLocked();
            lock.unlock();
            linkList_.Invoke(0);
            break;
    }
    lock.lock();
}

void SimController::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Queued work goes ahead of the stream, so command answers do not wait behind a due
        // report. Entries still queued when stopping_ is set are not delivered.
        if (!pending_.empty()) {
            Pending next = std::move(pending_.front());
            pending_.pop_front();
            Perform(lock, std::move(next));
            continue;
        }
        const auto now = Clock::now();
        const bool streaming = linked_ && notifying_[Index(CharacteristicRole::InputReport)];
        // Tested before the report, so the link loss wins when both are due. Perform clears
        // dropAt_ through UnlinkLocked, which keeps this branch from repeating.
        if (dropAt_ && now >= *dropAt_) {
            Perform(lock, Pending::Of(Pending::Kind::LinkLoss));
            continue;
        }
        if (streaming && now >= nextReportAt_) {
            std::vector<std::uint8_t> report = NextReportLocked();
            // A late thread skips ahead instead of sending a burst.
            nextReportAt_ = std::max(nextReportAt_ + config_.interval, now);
            ++reportsSent_;
            Perform(lock, Pending{Pending::Kind::Notification, CharacteristicRole::InputReport, session_, std::move(report)});
            continue;
        }
        // Sleeps until the earlier of drop and report. Any wake-up just restarts the loop, which
        // works out the deadline again, so early or spurious ones do no harm.
        std::optional<Clock::time_point> due = dropAt_;
        if (streaming && (!due || nextReportAt_ < *due)) due = nextReportAt_;
        if (due) {
            wake_.wait_until(lock, *due);
        } else {
            wake_.wait(lock);
        }
    }
}

}  // namespace joycon::transport::sim
