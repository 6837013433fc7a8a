#pragma once
// One sd-bus connection owned by one thread. sd_bus objects (and the messages that reference them)
// are not thread-safe, so every sd_bus_* call happens on the loop thread: other threads post work
// and, for method calls, block on a future until the reply has been read there. No sd_bus_message
// ever leaves the loop thread.

#include <systemd/sd-bus.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace joycon::transport::bluez {

// The outcome of a method call: empty name when it succeeded.
struct BusFailure {
    std::string name;  // e.g. "org.bluez.Error.Failed"
    std::string message;
    bool Failed() const { return !name.empty(); }
};

class BusLoop {
public:
    // Tasks get a null bus once the connection has ended, and must then fail without touching it.
    using Task = std::function<void(sd_bus*)>;
    using Appender = std::function<int(sd_bus_message*)>;  // adds the arguments; <0 on failure
    using Reader = std::function<void(sd_bus_message*)>;    // reads a successful reply (loop thread)
    using MatchHandler = std::function<void(sd_bus_message*)>;

    // Takes ownership of a started bus. `onLost` runs on the loop thread once, when the connection
    // breaks.
    BusLoop(sd_bus* bus, std::function<void()> onLost);
    ~BusLoop();
    BusLoop(const BusLoop&) = delete;
    BusLoop& operator=(const BusLoop&) = delete;

    void Post(Task task);
    bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // A blocking method call; never from the loop thread. A time-out comes back as
    // org.freedesktop.DBus.Error.Timeout or NoReply; a wait cut short by Interrupt as kInterrupted
    // (the call has still gone out, but its reply is not read).
    BusFailure Call(const std::string& destination, const std::string& path, const std::string& interface,
                    const std::string& member, Appender append = {}, Reader read = {},
                    std::uint64_t timeoutUs = kDefaultTimeoutUs);
    // The same without waiting for, or looking at, the reply. From any thread.
    void Send(const std::string& destination, const std::string& path, const std::string& interface,
              const std::string& member, Appender append = {});

    // Installs a match rule before returning, so that a following call cannot race a signal it
    // announces. The handler runs on the loop thread.
    int AddMatch(const std::string& rule, MatchHandler handler);

    // While set, every blocking Call returns kInterrupted as soon as its message has gone out:
    // a stop must not wait out a connection attempt.
    void Interrupt(bool interrupted);

    static constexpr std::uint64_t kDefaultTimeoutUs = 25'000'000;
    static constexpr const char* kInterrupted = "org.joycon.Error.Interrupted";

private:
    struct PendingCall;
    struct Reply;
    struct Match {
        MatchHandler handler;
        sd_bus_slot* slot = nullptr;
    };

    void Run();
    void Wake();
    void RunPosted(sd_bus* bus);
    static int OnReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnMatch(sd_bus_message* m, void* userdata, sd_bus_error* error);

    sd_bus* bus_;
    std::function<void()> onLost_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    // Guards every PendingCall's outcome and the interrupt flag; callers wait on `replied_`.
    std::mutex callsMutex_;
    std::condition_variable replied_;
    bool interrupted_ = false;
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool ended_ = false;                        // guarded by mutex_: the loop thread has finished
    std::deque<std::unique_ptr<Match>> matches_;  // loop thread only
    std::thread thread_;                          // last: starts once everything above exists
};

}  // namespace joycon::transport::bluez
