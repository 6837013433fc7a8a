#pragma once
// The output sink over a backend. It adds what the system would do for a physical keyboard:
// a held key repeats (key-downs only) on a thread of its own, for one source at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "output/key_repeat_timing.h"
#include "output/output_backend.h"
#include "output/output_sink.h"

namespace joycon::webgui {

class RepeatingOutputSink final : public IOutputSink {
public:
    // Reads the backend's keyboard settings once; missing ones use the fallbacks.
    // Throws std::system_error when the repeat thread cannot be started.
    explicit RepeatingOutputSink(std::shared_ptr<IOutputBackend> backend, KeyRepeatFallbacks fallbacks = {});
    ~RepeatingOutputSink() override;

    RepeatingOutputSink(const RepeatingOutputSink&) = delete;
    RepeatingOutputSink& operator=(const RepeatingOutputSink&) = delete;

    void MoveRelative(std::int32_t dx, std::int32_t dy) override;
    void MouseButton(std::int32_t button, bool down) override;
    void Wheel(std::int32_t delta) override;
    // A key-down with autoRepeat takes the repeat over from any other source; one without leaves
    // another source's repeat running. A key-up ends the repeat only if its source owns it, and is
    // sent after the repeat has stopped, so no repeat follows it.
    void Key(std::string_view source, std::uint16_t key, bool down, bool autoRepeat) override;
    void CancelRepeat(std::string_view source) override;
    void Settle() override { backend_->Settle(); }

    std::uint64_t InitialDelayMs() const { return initialDelayMs_; }
    std::uint64_t RepeatIntervalMs() const { return repeatIntervalMs_; }
    const IOutputBackend& Backend() const { return *backend_; }

private:
    void RepeatLoop();

    const std::shared_ptr<IOutputBackend> backend_;
    const std::uint64_t initialDelayMs_;
    const std::uint64_t repeatIntervalMs_;

    std::mutex mutex_;
    std::condition_variable repeatSignal_;
    std::string repeatSource_;  // empty: nothing repeats
    std::uint16_t repeatKey_ = 0;
    std::int64_t nextRepeatNs_ = 0;
    std::atomic<bool> running_{true};
    std::thread repeatThread_;
};

// The sink used until a system backend is chosen: nothing reaches the system.
std::shared_ptr<IOutputSink> MakeDiscardingOutputSink();

}  // namespace joycon::webgui
