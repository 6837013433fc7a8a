/*
 * Records sink calls as comparable SinkCall values that a test can wait for, inspect and print.
 * The five operations build a value through a SinkCall factory and pass it to Add, which appends
 * it under the mutex and then wakes waiters. Settle adds no call and only notes how many there are
 * so far. Readers take the same mutex and return copies, so their results stay valid while other
 * threads keep recording.
 */
#include "output/recording_output_sink.h"

#include <utility>

namespace joycon::webgui {

// Fields the operation does not use keep their defaults, here and in the other factories, because
// equality compares every field.
SinkCall SinkCall::Move(std::int32_t dx, std::int32_t dy) {
    SinkCall call;
    call.op = SinkOp::MoveRelative;
    call.dx = dx;
    call.dy = dy;
    return call;
}

SinkCall SinkCall::Button(std::int32_t button, bool down) {
    SinkCall call;
    call.op = SinkOp::MouseButton;
    call.button = button;
    call.down = down;
    return call;
}

SinkCall SinkCall::WheelBy(std::int32_t delta) {
    SinkCall call;
    call.op = SinkOp::Wheel;
    call.delta = delta;
    return call;
}

SinkCall SinkCall::KeyPress(std::string source, std::uint16_t key, bool down, bool autoRepeat) {
    SinkCall call;
    call.op = SinkOp::Key;
    call.source = std::move(source);
    call.key = key;
    call.down = down;
    call.autoRepeat = autoRepeat;
    return call;
}

SinkCall SinkCall::Cancel(std::string source) {
    SinkCall call;
    call.op = SinkOp::CancelRepeat;
    call.source = std::move(source);
    return call;
}

std::ostream& operator<<(std::ostream& out, const SinkCall& call) {
    switch (call.op) {
        case SinkOp::MoveRelative: return out << "MoveRelative(" << call.dx << ", " << call.dy << ")";
        case SinkOp::MouseButton:
            return out << "MouseButton(" << call.button << ", " << (call.down ? "down" : "up") << ")";
        case SinkOp::Wheel: return out << "Wheel(" << call.delta << ")";
        case SinkOp::Key:
            // Switches back to decimal so that later numbers on the stream do not print in hex.
            // Key 65 pressed by source A with repeat gives "Key(A, 0x41, down, repeat)".
            return out << "Key(" << call.source << ", 0x" << std::hex << call.key << std::dec << ", "
                       << (call.down ? "down" : "up") << (call.autoRepeat ? ", repeat" : "") << ")";
        case SinkOp::CancelRepeat: return out << "CancelRepeat(" << call.source << ")";
    }
    return out << "?";
}

void RecordingOutputSink::Add(SinkCall call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    changed_.notify_all();
}

void RecordingOutputSink::MoveRelative(std::int32_t dx, std::int32_t dy) { Add(SinkCall::Move(dx, dy)); }
void RecordingOutputSink::MouseButton(std::int32_t button, bool down) { Add(SinkCall::Button(button, down)); }
void RecordingOutputSink::Wheel(std::int32_t delta) { Add(SinkCall::WheelBy(delta)); }

void RecordingOutputSink::Key(std::string_view source, std::uint16_t key, bool down, bool autoRepeat) {
    // The view is copied into an owned string, since the record outlives the call.
    Add(SinkCall::KeyPress(std::string(source), key, down, autoRepeat));
}

void RecordingOutputSink::CancelRepeat(std::string_view source) { Add(SinkCall::Cancel(std::string(source))); }

void RecordingOutputSink::Settle() {
    std::lock_guard lock(mutex_);
    // After three calls this stores 3; a larger Calls().size() later means something was sent
    // after settling.
    settledAfter_ = calls_.size();
}

std::optional<std::size_t> RecordingOutputSink::SettledAfter() const {
    std::lock_guard lock(mutex_);
    return settledAfter_;
}

std::vector<SinkCall> RecordingOutputSink::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<SinkCall> RecordingOutputSink::CallsWithoutMoves() const {
    std::lock_guard lock(mutex_);
    std::vector<SinkCall> result;
    for (const auto& call : calls_) {
        if (call.op != SinkOp::MoveRelative) result.push_back(call);
    }
    return result;
}

std::pair<std::int64_t, std::int64_t> RecordingOutputSink::TotalMotion() const {
    std::lock_guard lock(mutex_);
    // Summed in 64 bits, since many 32-bit moves can add up beyond the 32-bit range.
    std::pair<std::int64_t, std::int64_t> total{0, 0};
    for (const auto& call : calls_) {
        if (call.op != SinkOp::MoveRelative) continue;
        total.first += call.dx;
        total.second += call.dy;
    }
    return total;
}

void RecordingOutputSink::Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    // The old count would refer to calls that are gone.
    settledAfter_.reset();
}

void RecordingOutputSink::Reserve(std::size_t calls) {
    std::lock_guard lock(mutex_);
    calls_.reserve(calls);
}

bool RecordingOutputSink::WaitUntil(const std::function<bool(const std::vector<SinkCall>&)>& done,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate runs under the mutex and must look only at the vector it is given; calling
    // Calls from it would lock the mutex again.
    return changed_.wait_for(lock, timeout, [&] { return done(calls_); });
}

}  // namespace joycon::webgui
