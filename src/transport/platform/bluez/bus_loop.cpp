/*
 * Serves one D-Bus connection from a single thread that alternates between queued tasks,
 * sd_bus_process and poll. Call and AddMatch queue a task and block until it has an answer, while
 * Send queues one and returns. A call's state is shared between the waiting caller and the reply
 * callback, so either may be done with it first. Once the loop has ended, tasks get a null bus,
 * and a Call or AddMatch made then fails at once.
 */
#include "transport/platform/bluez/bus_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <optional>

namespace joycon::transport::bluez {

namespace {

constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";
constexpr const char* kDisconnected = "org.freedesktop.DBus.Error.Disconnected";

// The deadlines of sd_bus_get_timeout are on the monotonic clock too, so Run can subtract one from
// the other.
std::uint64_t NowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

int NewCall(sd_bus* bus, sd_bus_message** m, const std::string& destination, const std::string& path,
            const std::string& interface, const std::string& member, const BusLoop::Appender& append) {
    // The message exists even when append fails, so callers unref it whatever the result; unref
    // accepts null.
    int r = sd_bus_message_new_method_call(bus, m, destination.c_str(), path.c_str(), interface.c_str(),
                                           member.c_str());
    if (r >= 0 && append) r = append(*m);
    return r;
}

}  // namespace

// Shared by the caller and the loop thread; every field is guarded by callsMutex_.
struct BusLoop::PendingCall {
    Reader read;
    bool sent = false;       // the posted task has run: the appender is no longer needed
    bool abandoned = false;  // the caller stopped waiting: the reader must not run
    std::optional<BusFailure> outcome;
};

// The userdata of one asynchronous call. Its shared_ptr keeps the PendingCall alive after an
// interrupted caller has left.
struct BusLoop::Reply {
    BusLoop* loop;
    std::shared_ptr<PendingCall> call;
};

BusLoop::BusLoop(sd_bus* bus, std::function<void()> onLost) : bus_(bus), onLost_(std::move(onLost)) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

BusLoop::~BusLoop() {
    // The flag is set before the wake, so the loop sees it on leaving poll. Slots and bus are
    // released only after the join, when the loop thread can no longer use them.
    stopping_ = true;
    Wake();
    thread_.join();
    for (auto& match : matches_) sd_bus_slot_unref(match->slot);
    sd_bus_flush_close_unref(bus_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void BusLoop::Wake() {
    const std::uint64_t one = 1;
    // An eventfd adds up its writes, so several wakes before one read count as one. A failed write
    // because the counter is full loses nothing: the descriptor is readable already.
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

void BusLoop::Post(Task task) {
    {
        std::unique_lock lock(mutex_);
        if (!ended_) {
            tasks_.push_back(std::move(task));
            lock.unlock();
            Wake();
            return;
        }
    }
    // The loop is gone, so the task runs on the posting thread, outside mutex_, and can only
    // report failure.
    task(nullptr);
}

void BusLoop::RunPosted(sd_bus* bus) {
    std::deque<Task> tasks;
    {
        std::lock_guard lock(mutex_);
        // Swapping the queue out lets tasks run without mutex_, so a task may post another; that
        // one waits for the next round.
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task(bus);
}

int BusLoop::OnReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::unique_ptr<Reply> reply(static_cast<Reply*>(userdata));
    BusFailure failure;
    // Held while the reader runs, so a caller cannot give up halfway through it and the reader
    // must not use Call or Interrupt.
    std::lock_guard lock(reply->loop->callsMutex_);
    PendingCall& call = *reply->call;
    if (sd_bus_message_is_method_error(m, nullptr)) {
        const sd_bus_error* e = sd_bus_message_get_error(m);
        failure.name = e && e->name ? e->name : kFailed;
        failure.message = e && e->message ? e->message : "";
    } else if (call.read && !call.abandoned) {
        call.read(m);
    }
    // For a successful reply the name is still empty, which is what BusFailure takes as success.
    call.outcome = std::move(failure);
    reply->loop->replied_.notify_all();
    return 0;
}

void BusLoop::Interrupt(bool interrupted) {
    {
        std::lock_guard lock(callsMutex_);
        interrupted_ = interrupted;
    }
    replied_.notify_all();
}

BusFailure BusLoop::Call(const std::string& destination, const std::string& path, const std::string& interface,
                         const std::string& member, Appender append, Reader read, std::uint64_t timeoutUs) {
    // The loop thread would be waiting for a reply that only it can process.
    if (OnLoopThread()) return {kFailed, "A blocking D-Bus call was made on the bus thread."};
    auto call = std::make_shared<PendingCall>();
    call->read = std::move(read);
    // Answers the call when no reply can come because nothing was sent.
    const auto settle = [this, call](BusFailure outcome) {
        std::lock_guard lock(callsMutex_);
        call->sent = true;
        call->outcome = std::move(outcome);
        replied_.notify_all();
    };
    Post([=, this, append = std::move(append)](sd_bus* bus) {
        if (!bus) {
            settle({kDisconnected, "The D-Bus connection has ended."});
            return;
        }
        sd_bus_message* m = nullptr;
        int r = NewCall(bus, &m, destination, path, interface, member, append);
        auto reply = std::make_unique<Reply>(Reply{this, call});
        // If this or NewCall fails, the unique_ptr still owns the Reply and frees it.
        if (r >= 0) r = sd_bus_call_async(bus, nullptr, m, &BusLoop::OnReply, reply.get(), timeoutUs);
        sd_bus_message_unref(m);
        if (r < 0) {
            settle({kFailed, std::string("Cannot send a D-Bus call: ") + std::strerror(-r)});
            return;
        }
        reply.release();  // OnReply owns it now; sd-bus calls it on reply, time-out or close
        std::lock_guard lock(callsMutex_);
        call->sent = true;
        replied_.notify_all();
    });
    std::unique_lock lock(callsMutex_);
    // The appender may reference the caller's data, so even an interrupted call waits until it has gone out.
    replied_.wait(lock, [&] { return call->outcome || (call->sent && interrupted_); });
    // An outcome wins over an interruption, so a reply that has already been read is not thrown
    // away.
    if (call->outcome) return *call->outcome;
    call->abandoned = true;
    return {kInterrupted, "The call was cut short because the program is stopping."};
}

void BusLoop::Send(const std::string& destination, const std::string& path, const std::string& interface,
                   const std::string& member, Appender append) {
    // The task may run after Send has returned, so the strings are copied, and the appender must
    // own whatever it uses.
    Post([=, append = std::move(append)](sd_bus* bus) {
        if (!bus) return;
        sd_bus_message* m = nullptr;
        // The reply, when it comes, matches no pending call and is dropped.
        if (NewCall(bus, &m, destination, path, interface, member, append) >= 0) sd_bus_send(bus, m, nullptr);
        sd_bus_message_unref(m);
    });
}

int BusLoop::OnMatch(sd_bus_message* m, void* userdata, sd_bus_error*) {
    static_cast<Match*>(userdata)->handler(m);
    // Zero lets sd-bus offer the message to other matching handlers as well.
    return 0;
}

int BusLoop::AddMatch(const std::string& rule, MatchHandler handler) {
    std::promise<int> added;
    auto future = added.get_future();
    // Capturing added and handler by reference works because this function blocks until the task
    // has run. For the same reason it must not be called on the loop thread.
    Post([&, rule](sd_bus* bus) mutable {
        if (!bus) {
            added.set_value(-ENOTCONN);
            return;
        }
        auto match = std::make_unique<Match>();
        match->handler = std::move(handler);
        const int r = sd_bus_add_match(bus, &match->slot, rule.c_str(), &BusLoop::OnMatch, match.get());
        // sd-bus keeps the raw Match pointer as userdata, so the object stays on the heap at a
        // fixed address until the destructor.
        if (r >= 0) matches_.push_back(std::move(match));
        added.set_value(r);
    });
    return future.get();
}

void BusLoop::Run() {
    bool lost = false;
    while (!stopping_) {
        RunPosted(bus_);
        int r;
        // Each call handles one step at most; zero means nothing is left to do before polling.
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r < 0) {
            lost = true;
            break;
        }
        pollfd polls[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                           {wakeFd_, POLLIN, 0}};
        int timeoutMs = -1;
        std::uint64_t until = 0;
        if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
            const std::uint64_t now = NowUs();
            // Rounded up so that poll does not return before the deadline: 1500 us left gives
            // (1500 + 999) / 1000 = 2 ms.
            timeoutMs = until > now ? static_cast<int>((until - now + 999) / 1000) : 0;
        }
        {
            std::lock_guard lock(mutex_);
            // Handlers run by sd_bus_process may have posted since RunPosted, and their tasks must
            // not wait for bus traffic.
            if (!tasks_.empty()) timeoutMs = 0;
        }
        if (poll(polls, 2, timeoutMs) < 0 && errno != EINTR) {
            lost = true;
            break;
        }
        if (polls[1].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading resets the counter; otherwise each later poll would return at once.
            [[maybe_unused]] const auto n = read(wakeFd_, &count, sizeof count);
        }
    }
    // ended_ is still false here, so whatever onLost_ posts is queued and gets the null bus below.
    if (lost && onLost_) onLost_();
    // Teardown calls posted just before the end (StopNotify, Disconnect, StopDiscovery) still go out.
    RunPosted(lost ? nullptr : bus_);
    if (!lost) sd_bus_flush(bus_);
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_, this splits the posts cleanly: earlier ones are in the queue and fail
        // in the last RunPosted, later ones fail in Post.
        ended_ = true;
    }
    RunPosted(nullptr);
}

}  // namespace joycon::transport::bluez
