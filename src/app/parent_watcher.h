#pragma once
// Ends the program when the process that started it has ended: 10 s after the watched process
// ends (or after an id that names no process is set), unless another id arrives meanwhile.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace joycon::app {

// OS seam: watching one process at a time.
class IProcessWatch {
public:
    virtual ~IProcessWatch() = default;

    // Starts watching pid (closing any earlier one). False when no such process can be opened.
    virtual bool Open(std::uint32_t pid) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Waits up to timeout. True when the opened process has ended (the watch is then closed).
    // With nothing open it only waits. Returns false early after Wake.
    virtual bool Wait(std::chrono::milliseconds timeout) = 0;

    // Makes a running or the next Wait return at once. Any thread.
    virtual void Wake() = 0;
};

struct ParentWatchTiming {
    std::chrono::milliseconds poll{500};
    std::chrono::milliseconds grace{10000};
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

class ParentWatcher {
public:
    // watchedPid is read every cycle (0: watch nothing). onParentGone runs on the watcher
    // thread once the grace has passed; it is expected to end the process.
    ParentWatcher(const std::atomic<std::uint32_t>& watchedPid, std::unique_ptr<IProcessWatch> os,
                  std::function<void()> onParentGone, ParentWatchTiming timing = {});
    ~ParentWatcher();

    ParentWatcher(const ParentWatcher&) = delete;
    ParentWatcher& operator=(const ParentWatcher&) = delete;

    void Start();
    void Stop();

    // One cycle of the watch; true when the grace has run out.
    bool Cycle();

private:
    void Run();

    const std::atomic<std::uint32_t>& watchedPid_;
    std::unique_ptr<IProcessWatch> os_;
    std::function<void()> onParentGone_;
    ParentWatchTiming timing_;

    std::uint32_t rememberedPid_ = 0;
    bool deadlineSet_ = false;
    std::chrono::steady_clock::time_point deadline_{};

    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace joycon::app
