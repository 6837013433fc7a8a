// Where the configuration lives, and the record one instance leaves for the next start.

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#include <windows.h>
// Lets the tests below use the POSIX name on both systems, for folder names and for the expected
// process id.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <vector>

#include "app/config_location.h"
#include "app/instance_lock.h"
#include "app/os_services.h"
#include "app/port_file.h"

namespace joycon::app {
namespace {

namespace fs = std::filesystem;

// Each case removes one more reason to stop early: the option, an existing config.json beside the
// executable, the user folder, the executable's folder, and at last a bare relative name. The file
// beside the executable must exist to beat the user folder, but is chosen without existing when
// there is no user folder.
TEST(ConfigLocation, OptionThenPortableCopyThenUserFolder) {
    struct Case {
        const char* name;
        fs::path option, executable, user;
        // The only paths reported as present, so the real disk has no say. The first case leaves
        // its option path out of the set: an option wins even if its file does not exist yet.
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
    // The text is copied because setenv may invalidate the pointer getenv returned. From here on,
    // saved only tells whether the variable was set at all.
    const std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(UserConfigFolder(), fs::path("/tmp/xdg-test"));
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    // Taken while the relative value is still set, then compared with the answer after the
    // variable is removed; the two must agree.
    const fs::path fallback = UserConfigFolder();
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(fallback, UserConfigFolder()) << "a relative value counts as unset";
    EXPECT_EQ(fallback.filename(), ".config");
    // If the variable was unset at the start, the unsetenv above has already restored that state.
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
#endif
}

TEST(InstanceLock, RecordRoundTripsAndRejectsPartialText) {
    const RunningInstance instance{4242, 17777, "/home/u/.config/joycon2-mapper/config.json"};
    EXPECT_EQ(ParseRunningInstance(FormatRunningInstance(instance)), instance);
    // In turn: nothing, a missing config, a pid that is no number, a port over 65535, and a record
    // without its final newline. Refusing the last keeps a path cut short while being written,
    // here ".conf" for ".config", from passing as whole.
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
    // Going through folder / "x" drops a trailing separator that temp_directory_path may return,
    // which would make equal folders compare unequal.
    EXPECT_EQ(InstanceLockPath(folder, "/a/config.json").parent_path(), (folder / "x").parent_path());
}

// One file, however its path is spelt, has one key: before its folder exists, before the file
// does, once it does and after a save has replaced it by a rename. Another file has its own.
TEST(InstanceLock, OneKeyPerFileHoweverItIsSpeltAndWhateverExists) {
    // The process id keeps runs at the same time apart. Leftovers are removed first, because the
    // first stage needs a tree where nothing exists.
    const fs::path root = fs::temp_directory_path() / ("instance_key_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path folder = root / "Long Folder Name";
    const fs::path file = folder / "configuration.json";
    // Built anew for each stage, since some spellings exist only later: the link once the folder
    // is there, a short name once the file is.
    const auto spellings = [&] {
        std::vector<fs::path> all = {folder / "sub" / ".." / "configuration.json",
                                     root / "." / "Long Folder Name" / "configuration.json"};
#ifdef _WIN32
        std::wstring text = file.wstring();
        std::wstring upper = text;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return towupper(c); });
        std::wstring lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return towlower(c); });
        std::wstring forward = text;
        std::replace(forward.begin(), forward.end(), L'\\', L'/');
        all.insert(all.end(), {fs::path(upper), fs::path(lower), fs::path(forward)});
        wchar_t shortName[MAX_PATH];
        // The call returns 0 when it fails, as for a file that does not exist, and the needed size
        // when the buffer is too small. Only a length below MAX_PATH means shortName was filled.
        const DWORD n = GetShortPathNameW(text.c_str(), shortName, MAX_PATH);
        if (n > 0 && n < MAX_PATH && std::wstring(shortName, n) != text) all.emplace_back(std::wstring(shortName, n));
#else
        if (fs::exists(root / "link")) all.push_back(root / "link" / "configuration.json");
#endif
        return all;
    };
    // Taken before anything is on disk and held against every later stage, so a key that changes
    // once the folder or file appears fails.
    const std::string key = InstanceKey(file);
    const auto expectOneKey = [&](const char* when) {
        EXPECT_EQ(InstanceKey(file), key) << when;
        for (const fs::path& spelling : spellings()) EXPECT_EQ(InstanceKey(spelling), key) << when << ": " << spelling;
        // Near misses: a neighbour in the same folder, a folder whose name only begins the same,
        // and the same file name one level up.
        for (const fs::path& other : {folder / "other.json", root / "Long Folder Name 2" / "configuration.json",
                                      root / "configuration.json"}) {
            EXPECT_NE(InstanceKey(other), key) << when << ": " << other;
        }
    };
    expectOneKey("nothing exists");
    fs::create_directories(folder);
#ifndef _WIN32
    fs::create_directory_symlink(folder, root / "link");
#endif
    expectOneKey("the folder exists");
    std::ofstream(file) << "{}";
    expectOneKey("the file exists");
    std::ofstream(folder / "saved.tmp") << "{ }";
    // The rename puts a different file at the same path. A key drawn from the file's identity on
    // disk, such as an inode number, would change here.
    fs::rename(folder / "saved.tmp", file);
    expectOneKey("the file was replaced");
#ifdef _WIN32
    wchar_t shortName[MAX_PATH];
    const DWORD n = GetShortPathNameW(file.c_str(), shortName, MAX_PATH);
    if (n == 0 || std::wstring(shortName, n) == file.wstring()) std::cout << "no 8.3 names here: that spelling is untested\n";
#endif
    fs::remove_all(root);
}

TEST(InstanceLock, SecondClaimSeesTheHolderUntilItLetsGo) {
    const fs::path folder = fs::temp_directory_path() / ("instance_lock_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path lockFile = folder / "test.lock";

    InstanceClaim first = ClaimInstance(lockFile, "/a/config.json");
    ASSERT_TRUE(first.lock) << first.error;
    // Publishing stores the port in the record, which is how the second claim can report 18001
    // below.
    ASSERT_TRUE(first.lock->Publish(18001));

    // Both claims come from this one process, so the lock must also hold against its own process.
    // The refused claim describes the holder in other.
    const InstanceClaim second = ClaimInstance(lockFile, "/a/config.json");
    EXPECT_FALSE(second.lock);
    ASSERT_TRUE(second.other);
    EXPECT_EQ(*second.other, (RunningInstance{static_cast<std::uint32_t>(getpid()), 18001, "/a/config.json"}));

    first.lock.reset();
    InstanceClaim third = ClaimInstance(lockFile, "/a/config.json");
    EXPECT_TRUE(third.lock) << third.error;
    // Let go before the folder is removed, since Windows can refuse to delete a file that is still
    // open.
    third.lock.reset();
    fs::remove_all(folder);
}

// Paths arrive as UTF-8 (arguments, the configuration); Windows would read a narrow path in its
// ANSI code page.
TEST(Utf8Paths, NonAsciiNamesReachTheFileSystemIntact) {
    const std::string name = "port-t\xC3\xA9st-\xE6\x97\xA5";  // "port-tést-日"
    const fs::path folder = fs::temp_directory_path();
    // A path built from a u8string is read as UTF-8 on every system, so the file is looked up
    // without relying on the narrow conversion under test.
    const std::u8string utf8Name(name.begin(), name.end());
    const std::u8string folderText = folder.u8string();
    const std::string full = std::string(folderText.begin(), folderText.end()) + "/" + name;
    ASSERT_TRUE(WritePortFile(full, 17777));
    EXPECT_TRUE(fs::exists(folder / utf8Name));
    fs::remove(folder / utf8Name);
}

}  // namespace
}  // namespace joycon::app
