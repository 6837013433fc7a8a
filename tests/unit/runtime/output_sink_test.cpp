/*
 * Checks how key and mouse requests become records, and how records become the fields for Windows
 * SendInput. The RepeatingOutputSink tests send requests with a source name such as "L:A" into a
 * recording backend and read back the order of the records, including those its repeat thread adds
 * by itself. Because that thread runs in real time, these tests either wait until enough records
 * have arrived or stop the repeat first and then look for stragglers. The timing and SendInput
 * tests call plain functions and need no thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "output/key_repeat_timing.h"
#include "output/recording_output_backend.h"
#include "output/repeating_output_sink.h"
#include "output/send_input_records.h"

namespace joycon::webgui {
namespace {

using namespace std::chrono_literals;
using Records = std::vector<OutputRecord>;

constexpr std::uint16_t kKeyK = 0x4B;

TEST(KeyRepeatTiming, SettingsBecomeDurations) {
    struct Case {
        int setting;
        std::uint64_t delayMs;
        std::uint64_t intervalMs;
    };
    // Delay settings stop at 3, speed settings at 31; both clamp outside.
    const Case cases[] = {{-1, 250, 400}, {0, 250, 400}, {1, 500, 295}, {3, 1000, 194},
                          {4, 1000, 165}, {20, 1000, 49}, {31, 1000, 33}, {99, 1000, 33}};
    for (const auto& c : cases) {
        EXPECT_EQ(KeyboardDelaySettingMs(c.setting), c.delayMs) << c.setting;
        EXPECT_EQ(KeyboardSpeedSettingIntervalMs(c.setting), c.intervalMs) << c.setting;
    }
}

TEST(RepeatingOutputSink, UsesBackendTimingOrFallbacks) {
    const KeyRepeatFallbacks fallbacks{123ms, 45ms};
    // Timing from the backend wins over the fallbacks; these count only when the backend is built
    // without any, as below.
    RepeatingOutputSink withSettings(std::make_shared<RecordingOutputBackend>(660, 25), fallbacks);
    EXPECT_EQ(withSettings.InitialDelayMs(), 660u);
    EXPECT_EQ(withSettings.RepeatIntervalMs(), 25u);
    RepeatingOutputSink without(std::make_shared<RecordingOutputBackend>(), fallbacks);
    EXPECT_EQ(without.InitialDelayMs(), 123u);
    EXPECT_EQ(without.RepeatIntervalMs(), 45u);
    RepeatingOutputSink defaults(std::make_shared<RecordingOutputBackend>());
    EXPECT_EQ(defaults.InitialDelayMs(), 500u);
    EXPECT_EQ(defaults.RepeatIntervalMs(), 40u);
}

// Pairs a sink with a backend that records what it sends. The backend supplies the repeat timing,
// so each test picks delays that either keep repeats out of the way or bring them quickly.
class RepeatingSinkTest : public ::testing::Test {
protected:
    void Build(std::uint64_t delayMs, std::uint64_t intervalMs) {
        backend = std::make_shared<RecordingOutputBackend>(delayMs, intervalMs);
        sink = std::make_unique<RepeatingOutputSink>(backend);
    }
    // Counts presses of K only, from the given index on. Presses of other keys, which a test may
    // mix in, do not pass for repeats.
    static std::size_t CountDownsAfter(const Records& records, std::size_t from) {
        std::size_t n = 0;
        for (std::size_t i = from; i < records.size(); ++i) n += records[i] == OutputRecord::KeyDown(kKeyK);
        return n;
    }
    // Declared before the sink, so it is destroyed after it: the repeat thread, which the sink's
    // destructor joins, may still be sending until then.
    std::shared_ptr<RecordingOutputBackend> backend;
    std::unique_ptr<RepeatingOutputSink> sink;
};

TEST_F(RepeatingSinkTest, MouseRecordsPassThroughAndInvalidInputSendsNothing) {
    // Ten seconds before a repeat keeps the record list free of anything the test did not ask for.
    Build(10000, 10000);
    sink->MoveRelative(3, -4);
    sink->MouseButton(2, true);
    // Valid buttons are 0 to 2 and key code 0 stands for no key. Such calls are dropped without a
    // record, both for press and release.
    sink->MouseButton(3, true);
    sink->MouseButton(-1, false);
    sink->Wheel(-120);
    sink->Key("L:A", 0, true, true);
    sink->Key("L:A", 0, false, false);
    EXPECT_EQ(backend->Records(), (Records{OutputRecord::Move(3, -4), OutputRecord::Button(2, true), OutputRecord::Wheel(-120)}));
}

TEST_F(RepeatingSinkTest, QuickReleaseGivesOneDownAndOneUp) {
    // The interval is tiny on purpose: if the thread used it in place of the delay, extra presses
    // would show up between the two records.
    Build(10000, 1);
    sink->Key("L:A", kKeyK, true, true);
    sink->Key("L:A", kKeyK, false, false);
    // Reading after the join makes the check final, as no thread is left that could add a record.
    sink.reset();  // joins the repeat thread
    EXPECT_EQ(backend->Records(), (Records{OutputRecord::KeyDown(kKeyK), OutputRecord::KeyUp(kKeyK)}));
}

TEST_F(RepeatingSinkTest, FirstRepeatWaitsTheDelayAndLaterOnesTheInterval) {
    using Clock = std::chrono::steady_clock;
    // The press itself is the first key-down, so the second is the first repeat and the third the
    // one after it. The time is read once the wait ends, so it can be later than the event but not
    // earlier.
    const auto nthDownAt = [&](std::size_t n) {
        EXPECT_TRUE(backend->WaitUntil([&](const Records& r) { return CountDownsAfter(r, 0) >= n; }, 5s));
        return Clock::now();
    };
    // Lower bounds only: a loaded machine can make repeats late, never early.
    Build(300, 10);
    const auto pressed = Clock::now();
    sink->Key("L:A", kKeyK, true, true);
    EXPECT_GE(nthDownAt(2) - pressed, 250ms) << "the first repeat came before the initial delay";
    sink->Key("L:A", kKeyK, false, false);

    Build(10, 300);
    sink->Key("L:A", kKeyK, true, true);
    const auto firstRepeat = nthDownAt(2);
    // The bound is 50 ms below the interval, because the time noted for the first repeat may be
    // late and so make the gap look shorter.
    EXPECT_GE(nthDownAt(3) - firstRepeat, 250ms) << "a later repeat came before the interval";
    sink->Key("L:A", kKeyK, false, false);
}

TEST_F(RepeatingSinkTest, RepeatFollowsTheLatestSourceUntilItReleases) {
    Build(1, 1);
    sink->Key("L:A", kKeyK, true, true);
    sink->Key("L:B", kKeyK, true, true);
    // Both sources hold the same key, and the latest press owns the repeat. A release by the
    // earlier source must therefore not end it.
    sink->Key("L:A", kKeyK, false, false);  // A no longer owns the repeat: B's goes on
    // Counting starts here so that repeats from before A's release cannot satisfy the wait.
    const std::size_t afterUp = backend->Records().size();
    ASSERT_TRUE(backend->WaitUntil([&](const Records& r) { return CountDownsAfter(r, afterUp) >= 3; }, 5s));
    sink->Key("L:B", kKeyK, false, false);
    // Taken as soon as the release returns. The key-up has to be the last record already, which
    // means a repeat cannot slip in behind it and leave the key stuck down.
    const Records stopped = backend->Records();
    EXPECT_EQ(stopped.back(), OutputRecord::KeyUp(kKeyK));
    // About twenty intervals of 1 ms, time enough for a repeat that is still running to show
    // itself.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(backend->Records().size(), stopped.size()) << "a repeat followed the owner's key-up";
}

TEST_F(RepeatingSinkTest, CancelRepeatOnlyStopsTheOwner) {
    Build(1, 1);
    sink->Key("R:X", kKeyK, true, true);
    // This source does not own the repeat, so nothing may change.
    sink->CancelRepeat("R:Y");
    sink->Key("R:Z", 0x41, true, false);  // a press without repeat leaves X's repeat running
    // Counted from Z's press: repeats that came before it would show nothing about it.
    const std::size_t afterPress = backend->Records().size();
    ASSERT_TRUE(backend->WaitUntil([&](const Records& r) { return CountDownsAfter(r, afterPress) >= 3; }, 5s));
    sink->CancelRepeat("R:X");
    const std::size_t count = backend->Records().size();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(backend->Records().size(), count);
    // The key is still down after cancelling; only a release through Key sends the key-up.
    EXPECT_EQ(backend->Records().back(), OutputRecord::KeyDown(kKeyK)) << "cancelling sends no key event";
}

TEST(SendInputRecords, KeyboardFieldsFollowTheScanCode) {
    struct Case {
        std::uint16_t key;
        bool down;
        std::uint32_t scanExtended, scanPlain;
        SendInputKeyboard expected;
    };
    // With a scan code, the virtual key stays 0 and the low byte of the code is sent. A prefix of
    // 0xE0 or 0xE1 sets the extended flag. The up arrow and right Control get the flag even when
    // their code comes without a prefix, and the plain code is used when the extended lookup gives
    // 0. Only when both are 0 does the virtual key go out itself.
    const Case cases[] = {
        {0x26, true, 0xE048, 0x48, {0, 0x48, kKeyEventScanCode | kKeyEventExtendedKey}},       // up arrow
        {0x26, false, 0, 0x48, {0, 0x48, kKeyEventScanCode | kKeyEventExtendedKey | kKeyEventKeyUp}},
        {0x41, true, 0x1E, 0x1E, {0, 0x1E, kKeyEventScanCode}},                                // letter A
        {0x41, false, 0x1E, 0, {0, 0x1E, kKeyEventScanCode | kKeyEventKeyUp}},
        {0x5B, true, 0xE05B, 0x5B, {0, 0x5B, kKeyEventScanCode | kKeyEventExtendedKey}},       // prefix decides
        {0x13, true, 0xE11D, 0, {0, 0x1D, kKeyEventScanCode | kKeyEventExtendedKey}},
        {0xA3, true, 0x1D, 0x1D, {0, 0x1D, kKeyEventScanCode | kKeyEventExtendedKey}},         // right Control
        {0xFF, true, 0, 0, {0xFF, 0, 0}},                                                      // no scan code
        {0xFF, false, 0, 0, {0xFF, 0, kKeyEventKeyUp}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyboardInputFor(c.key, c.down, c.scanExtended, c.scanPlain), c.expected) << std::hex << c.key;
    }
}

TEST(SendInputRecords, MouseFlags) {
    // The fields are dx, dy, data and flags. Wheel movement travels in the data field with its
    // sign, while a move leaves that field at 0.
    EXPECT_EQ(MouseInputFor(OutputRecord::Move(5, -7)), (SendInputMouse{5, -7, 0, 0x0001}));
    EXPECT_EQ(MouseInputFor(OutputRecord::Wheel(-120)), (SendInputMouse{0, 0, -120, 0x0800}));
    const std::uint32_t flags[3][2] = {{0x0004, 0x0002}, {0x0010, 0x0008}, {0x0040, 0x0020}};  // up, down
    for (int button = 0; button < 3; ++button) {
        EXPECT_EQ(MouseInputFor(OutputRecord::Button(button, false)).flags, flags[button][0]);
        EXPECT_EQ(MouseInputFor(OutputRecord::Button(button, true)).flags, flags[button][1]);
    }
    // An unknown button yields no flags, so the record describes no event.
    EXPECT_EQ(MouseInputFor(OutputRecord::Button(3, true)).flags, 0u);
}

}  // namespace
}  // namespace joycon::webgui
