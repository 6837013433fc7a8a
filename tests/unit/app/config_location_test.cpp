// Where the configuration lives, and the record one instance leaves for the next start.

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <set>

#include "app/config_location.h"
#include "app/instance_lock.h"
#include "app/os_services.h"
#include "app/port_file.h"

namespace joycon::app {
namespace {

namespace fs = std::filesystem;

TEST(ConfigLocation, OptionThenPortableCopyThenUserFolder) {
    struct Case {
        const char* name;
        fs::path option, executable, user;
        std::set<fs::path> existing;
        fs::path expected;
    };
    const Case cases[] = {
        {"option wins over everything", "/x/mine.json", "/opt/app", "/home/u/.config", {"/opt/app/config.json"},
         "/x/mine.json"},
        {"portable copy keeps its file", "", "/opt/app", "/home/u/.config", {"/opt/app/config.json"},
         "/opt/app/config.json"},
        {"installed program uses the user folder", "", "/usr/bin", "/home/u/.config", {},
         "/home/u/.config/joycon2-mapper/config.json"},
        {"no user folder: next to the executable", "", "/usr/bin", "", {}, "/usr/bin/config.json"},
        {"nothing known: the working folder", "", "", "", {}, "config.json"},
    };
    for (const auto& c : cases) {
        const auto exists = [&](const fs::path& p) { return c.existing.contains(p); };
        EXPECT_EQ(ChooseConfigPath({c.option, c.executable, c.user, exists}), c.expected) << c.name;
    }
}

TEST(ConfigLocation, UserFolderFollowsXdgAndIgnoresRelativeValues) {
#ifdef _WIN32
    GTEST_SKIP() << "the XDG variables are a POSIX desktop's";
#else
    const char* saved = getenv("XDG_CONFIG_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(UserConfigFolder(), fs::path("/tmp/xdg-test"));
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    const fs::path fallback = UserConfigFolder();
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(fallback, UserConfigFolder()) << "a relative value counts as unset";
    EXPECT_EQ(fallback.filename(), ".config");
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
#endif
}

TEST(InstanceLock, RecordRoundTripsAndRejectsPartialText) {
    const RunningInstance instance{4242, 17777, "/home/u/.config/joycon2-mapper/config.json"};
    EXPECT_EQ(ParseRunningInstance(FormatRunningInstance(instance)), instance);
    for (const char* text : {"", "pid=1\nport=2\n", "pid=x\nport=2\nconfig=a\n", "pid=1\nport=70000\nconfig=a\n",
                             "pid=1\nport=2\nconfig=/home/u/.conf"})
        EXPECT_FALSE(ParseRunningInstance(text)) << text;
}

TEST(InstanceLock, OnePathPerConfigurationHoweverItIsWritten) {
    const fs::path folder = fs::temp_directory_path();
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(InstanceLockPath("/run", cwd / "config.json"), InstanceLockPath("/run", "config.json"));
    EXPECT_EQ(InstanceLockPath("/run", cwd / "config.json"), InstanceLockPath("/run", cwd / "." / "config.json"));
    EXPECT_NE(InstanceLockPath("/run", "/a/config.json"), InstanceLockPath("/run", "/b/config.json"));
    EXPECT_EQ(InstanceLockPath(folder, "/a/config.json").parent_path(), (folder / "x").parent_path());
}

TEST(InstanceLock, SecondClaimSeesTheHolderUntilItLetsGo) {
    const fs::path folder = fs::temp_directory_path() / ("instance_lock_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path lockFile = folder / "test.lock";

    InstanceClaim first = ClaimInstance(lockFile, "/a/config.json");
    ASSERT_TRUE(first.lock) << first.error;
    ASSERT_TRUE(first.lock->Publish(18001));

    const InstanceClaim second = ClaimInstance(lockFile, "/a/config.json");
    EXPECT_FALSE(second.lock);
    ASSERT_TRUE(second.other);
    EXPECT_EQ(*second.other, (RunningInstance{static_cast<std::uint32_t>(getpid()), 18001, "/a/config.json"}));

    first.lock.reset();
    InstanceClaim third = ClaimInstance(lockFile, "/a/config.json");
    EXPECT_TRUE(third.lock) << third.error;
    third.lock.reset();
    fs::remove_all(folder);
}

// Paths arrive as UTF-8 (arguments, the configuration); Windows would read a narrow path in its
// ANSI code page.
TEST(Utf8Paths, NonAsciiNamesReachTheFileSystemIntact) {
    const std::string name = "port-t\xC3\xA9st-\xE6\x97\xA5";  // "port-tést-日"
    const fs::path folder = fs::temp_directory_path();
    const std::u8string utf8Name(name.begin(), name.end());
    const std::u8string folderText = folder.u8string();
    const std::string full = std::string(folderText.begin(), folderText.end()) + "/" + name;
    ASSERT_TRUE(WritePortFile(full, 17777));
    EXPECT_TRUE(fs::exists(folder / utf8Name));
    fs::remove(folder / utf8Name);
}

}  // namespace
}  // namespace joycon::app
