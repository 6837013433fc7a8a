/*
 * Passes pointer, button and wheel events straight to the backend and adds key repeat on a thread
 * of its own. The mutex guards the repeat's owner, key and next due time. Key and CancelRepeat
 * change these and signal; RepeatLoop sleeps until the due time, sends a key-down and sets the
 * next one.
 */
#include "output/repeating_output_sink.h"

#include <algorithm>
#include <chrono>
#include "common/clock.h"

namespace joycon::webgui {
namespace {

std::int64_t NowNs() { return static_cast<std::int64_t>(joycon::MonotonicNanoseconds()); }

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kLongestWaitMs = 24LL * 60 * 60 * 1000;

}  // namespace

// The thread starts in the body, once every field it reads is initialised. A null backend is
// replaced by one that discards.
RepeatingOutputSink::RepeatingOutputSink(std::shared_ptr<IOutputBackend> backend, KeyRepeatFallbacks fallbacks)
    : backend_(backend ? std::move(backend) : std::make_shared<DiscardingOutputBackend>()),
      initialDelayMs_(backend_->RepeatDelayMs().value_or(static_cast<std::uint64_t>(fallbacks.delay.count()))),
      // A zero interval would make the repeat thread spin.
      repeatIntervalMs_(std::max<std::uint64_t>(
          1, backend_->RepeatIntervalMs().value_or(static_cast<std::uint64_t>(fallbacks.interval.count())))) {
    repeatThread_ = std::thread([this] { RepeatLoop(); });
}

RepeatingOutputSink::~RepeatingOutputSink() {
    {
        // Changed under the mutex, so the repeat thread cannot miss it between testing its
        // condition and falling asleep.
        std::lock_guard lock(mutex_);
        running_ = false;
        repeatSource_.clear();
    }
    repeatSignal_.notify_all();
    if (repeatThread_.joinable() && repeatThread_.get_id() != std::this_thread::get_id()) {
        repeatThread_.join();
    }
}

void RepeatingOutputSink::MoveRelative(std::int32_t dx, std::int32_t dy) {
    backend_->Send(OutputRecord::Move(dx, dy));
}

void RepeatingOutputSink::MouseButton(std::int32_t button, bool down) {
    if (button < 0 || button > 2) return;
    backend_->Send(OutputRecord::Button(button, down));
}

void RepeatingOutputSink::Wheel(std::int32_t delta) { backend_->Send(OutputRecord::Wheel(delta)); }

void RepeatingOutputSink::Key(std::string_view source, std::uint16_t key, bool down, bool autoRepeat) {
    if (down) {
        std::lock_guard lock(mutex_);
        if (key == 0) return;
        // Sent with the mutex held, so no repeat of the previous owner slips in between this press
        // and the takeover.
        backend_->Send(OutputRecord::KeyDown(key));
        if (autoRepeat) {
            repeatSource_.assign(source);
            repeatKey_ = key;
            nextRepeatNs_ = NowNs() + static_cast<std::int64_t>(initialDelayMs_) * kNsPerMs;
            repeatSignal_.notify_all();
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!repeatSource_.empty() && repeatSource_ == source) repeatSource_.clear();
        repeatSignal_.notify_all();
    }
    // RepeatLoop sends under the mutex, so once the block above has cleared the owner, no repeat
    // can still be on its way.
    if (key != 0) backend_->Send(OutputRecord::KeyUp(key));
}

void RepeatingOutputSink::CancelRepeat(std::string_view source) {
    std::lock_guard lock(mutex_);
    if (!repeatSource_.empty() && repeatSource_ == source) repeatSource_.clear();
    repeatSignal_.notify_all();
}

void RepeatingOutputSink::RepeatLoop() {
    std::unique_lock lock(mutex_);
    std::string owner;  // kept across rounds so that taking a copy does not allocate each time
    while (running_) {
        if (repeatSource_.empty()) {
            repeatSignal_.wait(lock, [this] { return !running_ || !repeatSource_.empty(); });
            continue;
        }
        owner = repeatSource_;
        const std::int64_t due = nextRepeatNs_;
        // A changed owner or due time means a newer press or a cancel arrived during the wait; the
        // outer loop then reads the fields afresh.
        while (running_ && repeatSource_ == owner && nextRepeatNs_ == due) {
            const std::int64_t now = NowNs();
            if (now >= due) {
                backend_->Send(OutputRecord::KeyDown(repeatKey_));
                // Counted from after the send, so a late wake-up delays later repeats instead of
                // causing a burst.
                nextRepeatNs_ = NowNs() + static_cast<std::int64_t>(repeatIntervalMs_) * kNsPerMs;
                break;
            }
            // Rounded up: 1.2 ms left waits 2 ms, while rounding down would turn the last fraction
            // into zero-length waits and spin. Waits over a day are split, and the loop checks
            // again.
            const std::int64_t leftMs = std::min((due - now + kNsPerMs - 1) / kNsPerMs, kLongestWaitMs);
            repeatSignal_.wait_for(lock, std::chrono::milliseconds(leftMs));
        }
    }
}

std::shared_ptr<IOutputSink> MakeDiscardingOutputSink() {
    return std::make_shared<RepeatingOutputSink>(std::make_shared<DiscardingOutputBackend>());
}

}  // namespace joycon::webgui
