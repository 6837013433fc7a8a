/*
 * Stores each sent record under a mutex and wakes waiting threads, so a caller can block until the
 * expected records have arrived.
 */
#include "output/recording_output_backend.h"

namespace joycon::webgui {

void RecordingOutputBackend::Send(const OutputRecord& record) {
    {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    changed_.notify_all();
}

std::vector<OutputRecord> RecordingOutputBackend::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void RecordingOutputBackend::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

bool RecordingOutputBackend::WaitUntil(const std::function<bool(const std::vector<OutputRecord>&)>& done,
                                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate runs with the mutex held, so it must not call this backend's locking methods.
    return changed_.wait_for(lock, timeout, [&] { return done(records_); });
}

}  // namespace joycon::webgui
