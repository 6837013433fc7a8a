#pragma once
// Ends the program when the process that started it has ended: 10 s after the watched process
// ends (or after an id that names no process is set), unless another id arrives meanwhile.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

    // Waits until the opened process ends, Wake is called or the timeout (none: no limit) has
    // passed; it may return earlier. True when the opened process has ended (the watch is then
    // closed). With nothing open it waits only for Wake or the timeout.
    virtual bool Wait(std::optional<std::chrono::milliseconds> timeout) = 0;

    // Makes a running or the next Wait return at once. Any thread.
    virtual void Wake() = 0;
};

struct ParentWatchTiming {
    std::chrono::milliseconds grace{10000};
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

class ParentWatcher {
public:
    // Watches pid (0: nothing). onParentGone runs on the watcher thread once the grace has
    // passed; it is expected to end the process.
    ParentWatcher(std::uint32_t pid, std::unique_ptr<IProcessWatch> os, std::function<void()> onParentGone,
                  ParentWatchTiming timing = {});
    ~ParentWatcher();

    ParentWatcher(const ParentWatcher&) = delete;
    ParentWatcher& operator=(const ParentWatcher&) = delete;

    void Start();
    void Stop();

    // Watches another process from now on (0: none). Any thread.
    void Watch(std::uint32_t pid);

    // One cycle of the watch; true when the grace has run out. Sleeps until something can
    // change: the watched process ends, another id arrives, or the grace runs out.
    bool Cycle();

private:
    void Run();
    void StartGrace();

    std::atomic<std::uint32_t> watchedPid_;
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
