// The shell's wait against the real system: it sleeps without a time limit, so each source must
// wake it on its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "app/console_input.h"
#include "test_pipe.h"
#include "app/shell_wait.h"
#include "app/stop_signals.h"

namespace joycon::app {
namespace {

using namespace std::chrono_literals;

using testing::Pipe;

class ShellWaitTest : public ::testing::Test {
protected:
    // Starts a wait without a time limit on another thread.
    std::future<void> StartWait(const ConsoleInput* console = nullptr) {
        return std::async(std::launch::async, [this, console] { wait.Wait(stop, console, std::nullopt); });
    }
    // True when the wait has returned; a wait still sleeping is woken, so that the test can end.
    bool Returned(std::future<void>& waiting) {
        const bool ready = waiting.wait_for(60s) == std::future_status::ready;
        if (!ready) wait.Wake();
        return ready;
    }

    StopSignals stop;
    ShellWait wait;
};

TEST_F(ShellWaitTest, AWakeFromAnotherThreadEndsTheWaitOnce) {
    auto waiting = StartWait();
    wait.Wake();
    EXPECT_TRUE(Returned(waiting));
    // Taken by that wait: the next one sleeps again (until its time runs out).
    wait.Wait(stop, nullptr, 0ms);
    waiting = StartWait();
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    wait.Wake();
    EXPECT_TRUE(Returned(waiting));
}

TEST_F(ShellWaitTest, AStopSignalEndsTheWaitAndEveryLaterOne) {
    auto waiting = StartWait();
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_TRUE(Returned(waiting));
    EXPECT_TRUE(stop.Requested());
    waiting = StartWait();
    EXPECT_TRUE(Returned(waiting));
}

TEST_F(ShellWaitTest, InputOnTheConsoleEndsTheWait) {
    Pipe p;
    ConsoleInput console(p.fds[0]);
    auto waiting = StartWait(&console);
    p.Write("stop\n");
    EXPECT_TRUE(Returned(waiting));
    EXPECT_TRUE(console.LineEntered());
}

// An ended input would be readable for ever: watching it would turn the wait into a busy loop.
TEST_F(ShellWaitTest, AnEndedConsoleIsNoLongerWatched) {
    Pipe p;
    ConsoleInput console(p.fds[0]);
    EXPECT_TRUE(console.ToWatch().handle);
    p.Write("partial");
    p.CloseWrite();
    EXPECT_FALSE(console.LineEntered());
    const ConsoleInput::Watch watch = console.ToWatch();
    EXPECT_FALSE(watch.handle);
    EXPECT_FALSE(watch.lookAgain);
    auto waiting = StartWait(&console);
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    wait.Wake();
    EXPECT_TRUE(Returned(waiting));
}

// A terminal this process does not own as its foreground (here: not its controlling terminal at
// all) is read by another process. Its waiting input must not wake the wait again and again, and
// once the terminal has gone it is no longer watched.
TEST_F(ShellWaitTest, ATerminalOfAnotherProcessGroupIsNeitherReadNorWatchedWhileInputWaits) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ConsoleInput console(terminal);
    EXPECT_TRUE(console.ToWatch().handle);  // nothing waiting: input may come for this program

    ASSERT_EQ(write(master, "line\n", 5), 5);
    pollfd readable{terminal, POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 60000), 1);
    EXPECT_FALSE(console.LineEntered());
    ConsoleInput::Watch watch = console.ToWatch();
    EXPECT_FALSE(watch.handle);
    EXPECT_TRUE(watch.lookAgain);
    EXPECT_EQ(poll(&readable, 1, 0), 1);  // left for its reader

    close(master);
    watch = console.ToWatch();
    EXPECT_FALSE(watch.handle);
    EXPECT_FALSE(watch.lookAgain);
    close(terminal);
}

}  // namespace
}  // namespace joycon::app
