// The POSIX services against the real system: pipes, child processes, files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/console_input.h"
#include "test_pipe.h"
#include "app/os_services.h"
#include "app/port_file.h"

namespace joycon::app {
namespace {

using namespace std::chrono_literals;

using testing::Pipe;

// Only the newline decides: "abc" alone is not enough, and the later "def\n" completes the line.
TEST(ConsoleInput, OnlyAWholeLineIsAStopRequest) {
    Pipe p;
    ConsoleInput input(p.fds[0]);
    EXPECT_FALSE(input.LineEntered());  // nothing waiting: does not block
    p.Write("abc");
    EXPECT_FALSE(input.LineEntered());
    p.Write("def\n");
    EXPECT_TRUE(input.LineEntered());
}

TEST(ConsoleInput, EndOfInputIsNotAStopRequest) {
    Pipe p;
    ConsoleInput input(p.fds[0]);
    p.Write("partial");
    p.CloseWrite();
    // A closed pipe stays readable and reports its end on each read, so the question is repeated:
    // neither the end nor the unfinished text may turn into a line later.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(input.LineEntered());
}

TEST(ProcessWatch, NoticesTheEndOfAChild) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        // Leaves without running the exit handlers or flushing the buffers the child copied from
        // the test program.
        _exit(0);
    }
    auto watch = MakeProcessWatch();
    ASSERT_TRUE(watch->Open(static_cast<std::uint32_t>(child)));
    EXPECT_FALSE(watch->Wait(20ms));
    kill(child, SIGKILL);
    // Until it is reaped, a killed child is a zombie and its id still names a process, which would
    // upset the Open check below.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(watch->Wait(2000ms));
    // Reporting the end also closes the watch.
    EXPECT_FALSE(watch->IsOpen());
    // Its id now names no process.
    EXPECT_FALSE(watch->Open(static_cast<std::uint32_t>(child)));
    EXPECT_FALSE(watch->Open(0));
}

TEST(ProcessWatch, WakeEndsAWait) {
    auto watch = MakeProcessWatch();
    // This process outlives the wait, so only Wake or the time limit can end it.
    ASSERT_TRUE(watch->Open(static_cast<std::uint32_t>(getpid())));
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        watch->Wake();
    });
    const auto start = std::chrono::steady_clock::now();
    // False, because being woken is not the end of the process. The bound of 5 s below tells a
    // wake from a wait that ran its full 10 s.
    EXPECT_FALSE(watch->Wait(10000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
    waker.join();
}

// With a pidfd the watcher sleeps without a time limit: the end itself must wake it.
TEST(ProcessWatch, ThePidfdOfAWatchedParentWakesTheWatcher) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    ParentWatchTiming timing;
    timing.grace = 0ms;
    // Declared before the watcher, so it outlives the thread that sets it. A promise can be set
    // only once, so a second call would throw.
    std::promise<void> gone;
    ParentWatcher watcher(static_cast<std::uint32_t>(child), MakeProcessWatch(), [&] { gone.set_value(); }, timing);
    watcher.Start();
    auto ended = gone.get_future();
    // Silence while the child lives; with no grace, the callback is due as soon as the end is
    // noticed.
    EXPECT_EQ(ended.wait_for(20ms), std::future_status::timeout);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ended.wait_for(60s), std::future_status::ready);
}

TEST(ExecutableFolder, IsTheFolderOfThisTestProgram) {
    const auto folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // This is the file name of the test program itself, so renaming the program means changing it
    // here.
    EXPECT_TRUE(std::filesystem::exists(folder / "unit_app"));
}

// Gives each test a folder named after the process id. TearDown also runs after a failed
// assertion, so nothing stays behind.
class PortFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("joycon_port_file_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(PortFileTest, HoldsExactlyTheDigits) {
    const auto path = dir / "port";
    { std::ofstream(path) << "old content that is longer\n"; }
    // The old content is longer than the five digits, so writing without truncating would leave
    // its tail in the file.
    ASSERT_TRUE(WritePortFile(path.string(), 40123));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "40123");
}

TEST_F(PortFileTest, UnwritablePathsFail) {
    EXPECT_FALSE(WritePortFile(dir.string(), 1));                         // a folder
    EXPECT_FALSE(WritePortFile((dir / "missing" / "port").string(), 1));  // no such folder
    if (std::filesystem::exists("/dev/full")) {
        // On Linux this device opens normally and then fails each write as if the disk were full,
        // so an error after opening must be reported too.
        EXPECT_FALSE(WritePortFile("/dev/full", 1));  // the write itself fails
    }
}

}  // namespace
}  // namespace joycon::app
