#pragma once
// A sink that keeps every call of the five operations, in order, for tests and the benchmark.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "output/output_sink.h"

namespace joycon::webgui {

enum class SinkOp : std::uint8_t { MoveRelative, MouseButton, Wheel, Key, CancelRepeat };

struct SinkCall {
    SinkOp op = SinkOp::Key;
    std::string source;        // Key, CancelRepeat
    std::uint16_t key = 0;     // Key
    bool down = false;         // Key, MouseButton
    bool autoRepeat = false;   // Key
    std::int32_t button = 0;   // MouseButton
    std::int32_t dx = 0;       // MoveRelative
    std::int32_t dy = 0;       // MoveRelative
    std::int32_t delta = 0;    // Wheel

    static SinkCall Move(std::int32_t dx, std::int32_t dy);
    static SinkCall Button(std::int32_t button, bool down);
    static SinkCall WheelBy(std::int32_t delta);
    static SinkCall KeyPress(std::string source, std::uint16_t key, bool down, bool autoRepeat);
    static SinkCall Cancel(std::string source);

    bool operator==(const SinkCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SinkCall& call);

class RecordingOutputSink final : public IOutputSink {
public:
    void MoveRelative(std::int32_t dx, std::int32_t dy) override;
    void MouseButton(std::int32_t button, bool down) override;
    void Wheel(std::int32_t delta) override;
    void Key(std::string_view source, std::uint16_t key, bool down, bool autoRepeat) override;
    void CancelRepeat(std::string_view source) override;
    void Settle() override;

    std::vector<SinkCall> Calls() const;
    // How many calls had been recorded at the last Settle; nothing before the first.
    std::optional<std::size_t> SettledAfter() const;
    // Calls other than MoveRelative, which arrive from the dispatch thread at their own pace.
    std::vector<SinkCall> CallsWithoutMoves() const;
    // Sum of all MoveRelative calls.
    std::pair<std::int64_t, std::int64_t> TotalMotion() const;
    // Keeps the capacity, so a long run does not allocate once it has grown.
    void Clear();
    void Reserve(std::size_t calls);
    bool WaitUntil(const std::function<bool(const std::vector<SinkCall>&)>& done,
                   std::chrono::milliseconds timeout) const;

private:
    void Add(SinkCall call);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SinkCall> calls_;
    std::optional<std::size_t> settledAfter_;
};

}  // namespace joycon::webgui
