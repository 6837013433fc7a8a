#include "app/parent_watcher.h"

#include "app/os_services.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace joycon::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A process table on a fake clock. Wait advances the clock by its timeout, but by one step at
// most, as a wait the system ends early would: the watcher must cope with either.
struct FakeSystem {
    Clock::time_point now{};
    std::set<std::uint32_t> alive;
    std::set<std::uint32_t> opened;
};

class FakeProcessWatch final : public IProcessWatch {
public:
    explicit FakeProcessWatch(FakeSystem& system) : system_(system) {}
    bool Open(std::uint32_t pid) override {
        Close();
        if (!system_.alive.count(pid)) return false;
        pid_ = pid;
        system_.opened.insert(pid);
        return true;
    }
    void Close() override { pid_ = 0; }
    bool IsOpen() const override { return pid_ != 0; }
    bool Wait(std::optional<std::chrono::milliseconds> timeout) override {
        system_.now += std::min(timeout.value_or(kStep), kStep);
        if (pid_ == 0 || system_.alive.count(pid_)) return false;
        Close();
        return true;
    }
    void Wake() override {}

private:
    static constexpr std::chrono::milliseconds kStep{500};
    FakeSystem& system_;
    std::uint32_t pid_ = 0;
};

class ParentWatcherTest : public ::testing::Test {
protected:
    ParentWatcher MakeWatcher(std::uint32_t pid) {
        ParentWatchTiming timing;
        timing.now = [this] { return system.now; };
        return ParentWatcher(pid, std::make_unique<FakeProcessWatch>(system), [] {}, timing);
    }
    // Cycles until the watcher says "end"; the fake time that took.
    std::optional<std::chrono::milliseconds> TimeToEnd(ParentWatcher& watcher, int maxCycles = 100) {
        const auto start = system.now;
        for (int i = 0; i < maxCycles; ++i) {
            if (watcher.Cycle()) return std::chrono::duration_cast<std::chrono::milliseconds>(system.now - start);
        }
        return std::nullopt;
    }

    FakeSystem system;
};

TEST_F(ParentWatcherTest, EndsTenSecondsAfterTheWatchedProcessEnds) {
    system.alive = {100};
    auto watcher = MakeWatcher(100);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(watcher.Cycle());
    EXPECT_TRUE(system.opened.count(100));
    system.alive.clear();
    const auto took = TimeToEnd(watcher);
    ASSERT_TRUE(took);
    EXPECT_GE(*took, 10000ms);
    EXPECT_LE(*took, 11000ms);
}

TEST_F(ParentWatcherTest, AnIdThatCannotBeOpenedEndsAfterTheGrace) {
    auto watcher = MakeWatcher(555);
    const auto took = TimeToEnd(watcher);
    ASSERT_TRUE(took);
    EXPECT_GE(*took, 10000ms);
    EXPECT_LE(*took, 11000ms);
}

TEST_F(ParentWatcherTest, ANewIdWithinTheGraceKeepsItRunning) {
    system.alive = {200};
    auto watcher = MakeWatcher(555);  // gone
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(watcher.Cycle());  // 5 s into the grace
    watcher.Watch(200);
    EXPECT_FALSE(TimeToEnd(watcher, 60));
    // ... and the new one is watched: its end starts a fresh grace.
    system.alive.clear();
    EXPECT_TRUE(TimeToEnd(watcher));
}

TEST_F(ParentWatcherTest, ZeroCancelsAPendingEndAndWatchesNothing) {
    auto watcher = MakeWatcher(555);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(watcher.Cycle());
    watcher.Watch(0);
    EXPECT_FALSE(TimeToEnd(watcher, 60));
}

TEST(ParentWatcherThread, StopsPromptlyAndNeverFiresWithoutCause) {
    bool fired = false;
    FakeSystem system;
    {
        ParentWatcher watcher(0, std::make_unique<FakeProcessWatch>(system), [&] { fired = true; });
        watcher.Start();
    }
    EXPECT_FALSE(fired);
}

// The system's watch sleeps without a time limit while nothing is pending: a new id must wake it.
TEST(ParentWatcherThread, ANewIdWakesASleepingWatcher) {
    ParentWatchTiming timing;
    timing.grace = 0ms;
    std::promise<void> gone;
    ParentWatcher watcher(0, MakeProcessWatch(), [&] { gone.set_value(); }, timing);
    watcher.Start();
    watcher.Watch(0x7ffffff0);  // names no process
    EXPECT_EQ(gone.get_future().wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace joycon::app
