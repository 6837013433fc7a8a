#pragma once
// A backend that keeps every record it is asked to send, for tests and the benchmark.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "output/output_backend.h"

namespace joycon::webgui {

class RecordingOutputBackend final : public IOutputBackend {
public:
    explicit RecordingOutputBackend(std::optional<std::uint64_t> delayMs = std::nullopt,
                                    std::optional<std::uint64_t> intervalMs = std::nullopt)
        : delayMs_(delayMs), intervalMs_(intervalMs) {}

    void Send(const OutputRecord& record) override;
    std::optional<std::uint64_t> RepeatDelayMs() const override { return delayMs_; }
    std::optional<std::uint64_t> RepeatIntervalMs() const override { return intervalMs_; }
    std::string Name() const override { return "recording"; }

    std::vector<OutputRecord> Records() const;
    void Clear();
    // Waits until the records satisfy the predicate or the timeout passes; returns whether they do.
    bool WaitUntil(const std::function<bool(const std::vector<OutputRecord>&)>& done,
                   std::chrono::milliseconds timeout) const;

private:
    const std::optional<std::uint64_t> delayMs_;
    const std::optional<std::uint64_t> intervalMs_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<OutputRecord> records_;
};

}  // namespace joycon::webgui
