/*
 * Follows one desktop shell on the session bus and passes on the focused windows it reports,
 * leaving what is particular to the shell to a SessionBusPeer. Listen subscribes to changes of the
 * shell's name and asks for its present owner; OwnerIs records an owner, and SetUp calls the
 * peer's Appeared and schedules a retry when that fails. The constructor does this once on the
 * caller's thread, then Run takes over the bus and the peer on its own thread until the destructor
 * writes to wake_. Availability may be read from other threads, so mutex_ guards availability_
 * alone.
 */
#include "focus/linux/session_bus_focus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "focus/linux/process_executable.h"

namespace joycon::webgui {
namespace {

// A shell that takes a call but never answers must not hold the watcher (or the program's end).
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;
// The wait doubles after each failure: 0.1, 0.2, 0.4, 0.8, 1.6 and 3.2 s, then 5 s, as 6.4 is
// capped.
constexpr std::uint64_t kFirstRetryUsec = 100'000;
constexpr std::uint64_t kLastRetryUsec = 5'000'000;

std::uint64_t MonotonicUsec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

int PollTimeout(std::uint64_t until) {
    if (until == UINT64_MAX) return -1;
    const std::uint64_t now = MonotonicUsec();
    // Rounded up to whole milliseconds: 1500 µs gives 2, and the last few microseconds do not
    // become a zero timeout that would make Run spin. The cap of a minute keeps the value within
    // int; Run simply works out the remainder again.
    return until <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60'000));
}

class SessionBusFocusWatcher final : public FocusWatcher, private ShellReports {
public:
    SessionBusFocusWatcher(sd_bus* bus, int wake, std::unique_ptr<SessionBusPeer> peer, FocusCallback onChange)
        : bus_(bus), wake_(wake), peer_(std::move(peer)), onChange_(std::move(onChange)) {
        availability_ = {false, "none", peer_->AwayReason()};
        // Before the thread: the start-up line tells the shell's state as it is.
        if (Listen()) thread_ = std::thread([this] { Run(); });
    }

    ~SessionBusFocusWatcher() override {
        const std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        // The thread must be gone before anything below is released, since it uses the bus and the
        // peer. What the peer and ownerSlot_ hold of the bus is given up before the bus is closed.
        if (thread_.joinable()) thread_.join();
        peer_->Release();
        sd_bus_slot_unref(ownerSlot_);
        sd_bus_flush_close_unref(bus_);
        ::close(wake_);
    }

    FocusAvailability Availability() const override {
        std::lock_guard lock(mutex_);
        return availability_;
    }

private:
    void Run() {
        for (;;) {
            const int processed = sd_bus_process(bus_, nullptr);
            if (processed < 0) return Lost();
            // More may be queued, including messages that came in while SetUp waited for a reply,
            // so the queue is emptied before the thread sleeps.
            if (processed > 0) continue;
            if (setUpAt_ != 0 && MonotonicUsec() >= setUpAt_) {
                SetUp();
                continue;
            }
            const int events = sd_bus_get_events(bus_);
            if (events < 0) return Lost();
            std::uint64_t until = UINT64_MAX;
            sd_bus_get_timeout(bus_, &until);
            if (setUpAt_ != 0) until = std::min(until, setUpAt_);
            pollfd waits[2] = {{sd_bus_get_fd(bus_), static_cast<short>(events), 0}, {wake_, POLLIN, 0}};
            if (::poll(waits, 2, PollTimeout(until)) < 0 && errno != EINTR) return Lost();
            if (waits[1].revents != 0) break;
        }
        // Reached only through the wake-up: the Lost paths return earlier, as a broken connection
        // cannot carry the peer's last calls.
        if (!owner_.empty()) peer_->Leaving(bus_);
    }

    // The peer's listeners, the watch on the shell's name, and the shell as it is now.
    bool Listen() {
        const std::string name = peer_->ShellName();
        const std::string match = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                  "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                                  name + "'";
        // The match goes in before the owner is asked for, so a shell that appears between the two
        // is seen twice at worst, not missed.
        if (!peer_->Listen(bus_, *this) || sd_bus_add_match(bus_, &ownerSlot_, match.c_str(), OnOwnerChanged, this) < 0) {
            Lost();
            return false;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* owner = nullptr;
        // The call fails when nobody owns the name, which is no error here: the constructor's away
        // reason stays, and the match tells when the shell comes.
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", &error, &reply, "s", name.c_str()) >= 0 &&
            sd_bus_message_read(reply, "s", &owner) >= 0 && owner) {
            OwnerIs(owner);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return true;
    }

    // An empty owner means the shell has left: SetUp then cancels a pending retry and restores the
    // away reason. A new owner starts again at the shortest delay.
    void OwnerIs(std::string owner) {
        owner_ = std::move(owner);
        setUpDelayUsec_ = kFirstRetryUsec;
        SetUp();
    }

    // A shell takes its name before it is ready for us (KWin's scripting comes later, an extension is
    // enabled later): a failed set-up is tried again, ever less often, while the shell stays.
    void SetUp() {
        setUpAt_ = 0;
        FocusAvailability now{false, "none", peer_->AwayReason()};
        if (!owner_.empty()) {
            // Called without the mutex, because the peer may wait for replies on the bus and
            // Availability must not wait with it.
            const std::string whyNot = peer_->Appeared(bus_, *this);
            now = whyNot.empty() ? FocusAvailability{true, peer_->Backend(), ""}
                                 : FocusAvailability{false, "none", whyNot + "; " + kFocusByHand};
            if (!whyNot.empty()) {
                setUpAt_ = MonotonicUsec() + setUpDelayUsec_;
                setUpDelayUsec_ = std::min(setUpDelayUsec_ * 2, kLastRetryUsec);
            }
        }
        std::lock_guard lock(mutex_);
        availability_ = std::move(now);
    }

    void Lost() {
        std::lock_guard lock(mutex_);
        availability_ = {false, "none", "Lost the connection to the session bus; " + std::string(kFocusByHand)};
    }

    static int OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || !after) return 0;
        static_cast<SessionBusFocusWatcher*>(data)->OwnerIs(after);
        return 0;
    }

    bool FromShell(sd_bus_message* message) const override {
        const char* sender = sd_bus_message_get_sender(message);
        return sender && !owner_.empty() && owner_ == sender;
    }

    void Report(const FocusedWindow& window) override {
        // last_ outlives a shell restart, so a shell that comes back with the same window in front
        // causes no second callback.
        if (window == last_) return;
        last_ = window;
        if (onChange_) onChange_(window);
    }

    void SetUpAgain() override {
        if (owner_.empty()) return;
        setUpDelayUsec_ = kFirstRetryUsec;
        // Only marks the set-up as due. Run does it once the queue is empty, so the peer is not
        // entered again from its own message handler.
        setUpAt_ = MonotonicUsec();
    }

    sd_bus* bus_;
    int wake_;  // eventfd: written once, by the destructor
    std::unique_ptr<SessionBusPeer> peer_;
    FocusCallback onChange_;
    mutable std::mutex mutex_;
    FocusAvailability availability_;

    // The watcher thread's own while it runs.
    sd_bus_slot* ownerSlot_ = nullptr;
    std::string owner_;          // the unique name that owns the shell's name; empty while it is away
    std::uint64_t setUpAt_ = 0;  // CLOCK_MONOTONIC µs of the next set-up; 0: none due
    std::uint64_t setUpDelayUsec_ = kFirstRetryUsec;
    std::optional<FocusedWindow> last_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FocusWatcher> StartSessionBusFocusWatcher(std::unique_ptr<SessionBusPeer> peer,
                                                          FocusCallback onChange, std::string& whyNot) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        whyNot = "There is no session bus, so " + peer->ShellName() + " cannot tell which window has the focus";
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        sd_bus_flush_close_unref(bus);
        whyNot = "No wake-up descriptor for the focus watcher";
        return nullptr;
    }
    return std::make_unique<SessionBusFocusWatcher>(bus, wake, std::move(peer), std::move(onChange));
}

bool NameOnSessionBus(const char* name) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // sd-bus stores a "b" as an int, so a bool would be too small here.
    int has = 0;
    const bool asked = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "NameHasOwner", &error, &reply, "s", name) >= 0 &&
                       sd_bus_message_read(reply, "b", &has) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return asked && has;
}

std::string ExecutableOfPidText(const char* pid) {
    // strtoul would accept leading spaces and a sign, turning "-1" into a huge number, so the
    // first character must be a digit. "12a" is refused below, because end stops at the letter.
    if (!pid || *pid < '0' || *pid > '9') return {};
    char* end = nullptr;
    const unsigned long value = std::strtoul(pid, &end, 10);
    return *end == '\0' ? ProcessExecutableName(value) : std::string();
}

}  // namespace joycon::webgui
