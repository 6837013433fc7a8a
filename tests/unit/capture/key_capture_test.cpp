/*
 * Drives KeyCapture with scripted hooks in place of a real keyboard. A factory makes a hook for
 * each capture that gets as far as using one; the hook hands out key codes or sleeps to its
 * deadline, and the test then compares the result with the counts in a HookLog. That log belongs
 * to the test and outlives the hooks, so a hook left installed, or two installed at once, shows up
 * after the capture has returned. The last test checks the key names against their parser.
 */
#include "capture/key_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <string>
#include <thread>

#include "config/key_names.h"

namespace joycon::webgui {
namespace {

using namespace std::chrono_literals;

// The counters are atomic because captures on other threads change them while the test thread may
// be reading.
struct HookLog {
    std::atomic<int> installed{0};
    std::atomic<int> maxInstalled{0};
    std::atomic<int> installs{0};
    std::atomic<int> uninstalls{0};
};

// Delivers a fixed list of key-downs, then nothing until the deadline.
class ScriptedHook final : public IKeyHook {
public:
    ScriptedHook(HookLog& log, std::deque<std::uint16_t> keys, bool installs = true)
        : log_(log), keys_(std::move(keys)), installs_(installs) {}

    bool Install() override {
        // A refusal returns before any counter moves, so it counts neither as an install nor as
        // something to uninstall.
        if (!installs_) return false;
        ++log_.installs;
        const int now = ++log_.installed;
        int seen = log_.maxInstalled.load();
        // Raises the maximum without losing a higher value from another thread: a failed exchange
        // reloads seen, and the loop ends once seen is at least now. Two overlapping hooks would
        // leave 2 here.
        while (now > seen && !log_.maxInstalled.compare_exchange_weak(seen, now)) {
        }
        return true;
    }
    std::optional<std::uint16_t> WaitKeyDown(Clock::time_point deadline) override {
        if (keys_.empty()) {
            std::this_thread::sleep_until(deadline);
            return std::nullopt;
        }
        const auto key = keys_.front();
        keys_.pop_front();
        return key;
    }
    void Uninstall() override {
        --log_.installed;
        ++log_.uninstalls;
    }

private:
    HookLog& log_;
    std::deque<std::uint16_t> keys_;
    bool installs_;
};

KeyCaptureResult CaptureWith(HookLog& log, std::deque<std::uint16_t> keys,
                             std::chrono::milliseconds timeout = 30ms) {
    // The list is captured by value and copied again into each hook, so taking keys from one hook
    // leaves the list whole.
    KeyCapture capture([&log, keys] { return std::make_unique<ScriptedHook>(log, keys); });
    return capture.Capture(timeout);
}

TEST(KeyCapture, OutcomeOfKeySequences) {
    struct Case {
        const char* what;
        std::deque<std::uint16_t> keys;
        bool ok;
        const char* token;
        const char* error;
    };
    const Case cases[] = {
        {"letter", {0x41}, true, "A", ""},
        {"numeric pad 5 is the plain digit", {0x65}, true, "5", ""},
        {"F12", {0x7B}, true, "F12", ""},
        {"modifiers alone never end it", {0x10, 0x11, 0x12, 0x13, 0x2C, 0x5B, 0x5C, 0x5D, 0xA0, 0xA5}, false, "", "timeout"},
        {"Shift+A gives A", {0xA0, 0x41}, true, "A", ""},
        {"Escape cancels", {0x1B}, false, "", "cancelled"},
        {"Page Up is unsupported", {0x21}, false, "", "unsupported_key"},
        {"first key wins", {0x20, 0x42}, true, "SPACE", ""},
        {"nothing pressed", {}, false, "", "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HookLog log;
        // Only the cases that end by timing out wait their timeout; the others get a long one so
        // that a descheduled test thread cannot turn their key into a timeout.
        const bool endsOnAKey = std::string(c.error) != "timeout";
        const auto result = CaptureWith(log, c.keys, endsOnAKey ? 10s : 30ms);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.token, c.token);
        // The action is the token behind a fixed prefix, such as key_custom:A for 0x41, and stays
        // empty whenever the capture fails.
        EXPECT_EQ(result.action, c.ok ? std::string("key_custom:") + c.token : std::string());
        EXPECT_EQ(result.error, c.error);
        // Cancelled, refused and timed-out captures must also remove their hook, exactly once.
        EXPECT_EQ(log.installs.load(), 1);
        EXPECT_EQ(log.uninstalls.load(), 1);
    }
}

TEST(KeyCapture, TimeoutWaitsAboutTheLimit) {
    HookLog log;
    const auto start = std::chrono::steady_clock::now();
    const auto result = CaptureWith(log, {}, 40ms);
    EXPECT_EQ(result.error, "timeout");
    // Only the lower bound is checked; an upper one would fail on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST(KeyCapture, WithoutAWorkingHookAnswersHookFailed) {
    HookLog log;
    // Three ways to have no hook: no factory at all, a factory that returns null, and a hook whose
    // Install fails. All must give the same error.
    KeyCapture noBackend;
    EXPECT_EQ(noBackend.Capture(10ms).error, "hook_failed");

    KeyCapture nullFactory([] { return std::unique_ptr<IKeyHook>(); });
    EXPECT_EQ(nullFactory.Capture(10ms).error, "hook_failed");

    KeyCapture refused([&log] { return std::make_unique<ScriptedHook>(log, std::deque<std::uint16_t>{0x41}, false); });
    const auto result = refused.Capture(10ms);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "hook_failed");
    // A hook that was never installed must not be uninstalled, or the installed count would drop
    // below zero.
    EXPECT_EQ(log.uninstalls.load(), 0);
}

TEST(KeyCapture, ConcurrentCapturesRunOneAfterTheOther) {
    HookLog log;
    std::atomic<int> made{0};
    KeyCapture capture([&] {
        // The first capture gets a key after a while, the second never does.
        const bool first = made++ == 0;
        return std::make_unique<ScriptedHook>(log, first ? std::deque<std::uint16_t>{0x41}
                                                         : std::deque<std::uint16_t>{});
    });
    // The key holder must get to its key before its timeout, so that is not kept very short.
    auto first = std::async(std::launch::async, [&] { return capture.Capture(500ms); });
    auto second = std::async(std::launch::async, [&] { return capture.Capture(500ms); });
    const auto a = first.get();
    const auto b = second.get();
    // Both captures were requested on separate threads, so a maximum of 1 shows that the second
    // hook waited for the first to be removed.
    EXPECT_EQ(log.maxInstalled.load(), 1);
    EXPECT_EQ(log.installs.load(), 2);
    // Whichever started first took the key; the other ran its own capture to the timeout.
    EXPECT_NE(a.ok, b.ok);
    EXPECT_EQ((a.ok ? b : a).error, "timeout");
}

// Polls like a real hook: wakes every few milliseconds without a key.
class PollingHook final : public IKeyHook {
public:
    explicit PollingHook(HookLog& log) : log_(log) {}
    bool Install() override {
        ++log_.installs;
        return true;
    }
    std::optional<std::uint16_t> WaitKeyDown(Clock::time_point deadline) override {
        // Returns without a key well before a distant deadline, so the capture has to keep calling
        // until its own time is up, and can notice an abort between two calls.
        std::this_thread::sleep_until(std::min(deadline, Clock::now() + 5ms));
        return std::nullopt;
    }
    void Uninstall() override { ++log_.uninstalls; }

private:
    HookLog& log_;
};

TEST(KeyCapture, AbortEndsAWaitingCaptureAndRefusesLaterOnes) {
    HookLog log;
    KeyCapture capture([&log] { return std::make_unique<PollingHook>(log); });
    auto waiting = std::async(std::launch::async, [&] { return capture.Capture(60s); });
    while (log.installs.load() == 0) std::this_thread::sleep_for(1ms);
    // The loop above waits for the install, so this abort meets a capture already running, not one
    // still to start.
    capture.Abort();
    // A liveness guard, not a timing check: without Abort this would wait a minute.
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get().error, "cancelled");
    EXPECT_EQ(log.uninstalls.load(), 1);

    // The abort is lasting: a later capture is refused at once, and the install count of 1 shows
    // that it got no hook.
    EXPECT_EQ(capture.Capture(60s).error, "cancelled");
    EXPECT_EQ(log.installs.load(), 1);
}

TEST(KeyNames, EveryCapturableNameMapsBackToAMainKey) {
    int named = 0;
    for (unsigned vk = 0; vk <= 0xFF; ++vk) {
        const auto name = KeyNameForVirtualKey(static_cast<std::uint16_t>(vk));
        if (!name) continue;
        ++named;
        SCOPED_TRACE(*name);
        // Numeric pad digits share their names with the main row, so 0x65 is named 5 and parses
        // back to 0x35, not to 0x65.
        const std::uint16_t expected = (vk >= 0x60 && vk <= 0x69) ? static_cast<std::uint16_t>(vk - 0x30) : vk;
        EXPECT_EQ(ParseKeyName(*name), expected);
    }
    // The loop skips codes without a name, so only this total of 65 notices a name that was lost
    // or added.
    EXPECT_EQ(named, 10 + 26 + 10 + 7 + 12);
}

}  // namespace
}  // namespace joycon::webgui
