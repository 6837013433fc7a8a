/*
 * Runs the configuration store and the start-up loader against real files in temporary folders and
 * checks what is read, what is written and what stays behind after a failure. Fixture tests get a
 * folder of their own; many go through StartUp, which plays one program start with a Runtime as
 * the configuration in force, while others call Load and Save on a store directly. Written files
 * are compared byte for byte with kDefaultsFile or a text derived from it, so a change in
 * formatting fails here too. Folder listings show whether a temporary file was left over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "config/config_json.h"
#include "config/config_store.h"
#include "config/system_sync.h"
#include "defaults_file.h"

namespace fs = std::filesystem;
using namespace joycon::webgui;
using joycon::webgui::test::kDefaultsFile;

namespace {

// Symbolic links need a privilege on Windows, POSIX file modes have no Windows meaning, and /proc
// does not exist there.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << why
#else
// GTEST_SKIP() returns from the enclosing function, so the macro has to stand in the test body
// itself, ahead of what it guards. The (void)0 form keeps the semicolon after it a valid
// statement.
#define SKIP_ON_WINDOWS(why) (void)0
#endif

// Binary mode keeps line ends as they are on disk, which the byte comparisons and the carriage
// return check rely on. A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the next line runs. The parent folder must exist, as a failed open
// is silent.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Directory iteration has no fixed order, so the names are sorted and expected lists must be
// sorted too. Subfolders are listed by name but not entered.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("joycon-config-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        fs::remove_all(dir_, ec);
    }

    // A stand-in for the runtime: the configuration in force, and how often it adopted one.
    struct Runtime {
        AppConfig config = BuiltinDefaultConfig();
        int adopted = 0;
    };

    // Builds a new store on each call, as a new process would, and returns what the loader
    // printed. The UnreadableConfig outcome is discarded, so a test that needs it calls the loader
    // directly.
    std::string StartUp(const fs::path& path, Runtime& runtime) {
        ConfigStore store(path);
        std::ostringstream err;
        LoadAndBackfillConfig(
            store, [&] { return runtime.config; },
            [&](const AppConfig& c) {
                // The first callback hands out this same object, so once a configuration is
                // adopted, asking for the one in force yields the adopted one.
                runtime.config = c;
                ++runtime.adopted;
            },
            err);
        return err.str();
    }

    fs::path dir_;
};

}  // namespace

// With no file present the loader writes the defaults without a message. The listing proves that
// the save left no temporary file beside it.
TEST_F(ConfigFileTest, FirstStartCreatesTheDefaultsFileByteForByte) {
    const fs::path path = dir_ / "config.json";
    Runtime runtime;
    EXPECT_EQ(StartUp(path, runtime), "");
    EXPECT_EQ(ReadFile(path), kDefaultsFile);
    EXPECT_EQ(runtime.config, BuiltinDefaultConfig());
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFileTest, PortOnlyFileIsBackfilledKeepingThePort) {
    const fs::path path = dir_ / "config.json";
    WriteFile(path, R"({"server":{"port":8080}})");
    Runtime runtime;
    EXPECT_EQ(StartUp(path, runtime), "");
    AppConfig expected = BuiltinDefaultConfig();
    expected.serverPort = 8080;
    EXPECT_EQ(runtime.config, expected);
    EXPECT_EQ(runtime.adopted, 1);

    std::string expectedText = kDefaultsFile;
    // Swaps the five characters of 17777 for 8080, so the expected text is one character shorter
    // and otherwise identical. This relies on the first 17777 in the defaults being the port.
    expectedText.replace(expectedText.find("17777"), 5, "8080");
    EXPECT_EQ(ReadFile(path), expectedText);
}

// These texts are valid JSON without being an object. They count as a document with nothing set,
// so a configuration is adopted once, unlike an unreadable file, which is never adopted.
TEST_F(ConfigFileTest, NonObjectDocumentLoadsAsDefaultsAndIsRewritten) {
    for (const char* text : {"[]", "5", "\"text\""}) {
        const fs::path path = dir_ / "config.json";
        WriteFile(path, text);
        Runtime runtime;
        EXPECT_EQ(StartUp(path, runtime), "") << text;
        EXPECT_EQ(runtime.adopted, 1) << text;
        EXPECT_EQ(ReadFile(path), kDefaultsFile) << text;
    }
}

// The user's hand-edited file is never written over: its bytes move aside, then the defaults are
// written, and the outcome names where they went.
TEST_F(ConfigFileTest, UnreadableFilesAreMovedAsideBeforeTheDefaultsAreWritten) {
    // The first four fail as JSON: empty, plain words, text after the document, and a comment. The
    // last one parses and is refused for its type, because "enabled" is the number 1 where a
    // boolean belongs.
    const std::string cases[] = {
        "",
        "not json",
        "{\"server\":{\"port\":8080}} trailing",
        "{\"server\":{\"port\":8080}, // comment\n}",
        // A wrong type late in the document: nothing read before it may be kept.
        R"({"mouse":{"left":{"maxGain":9},"right":{"enabled":1}},"server":{"port":8080}})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const fs::path path = dir_ / "config.json";
        WriteFile(path, text);
        Runtime runtime;
        ConfigStore store(path);
        std::ostringstream err;
        const UnreadableConfig outcome = LoadAndBackfillConfig(
            store, [&] { return runtime.config; }, [&](const AppConfig&) { ++runtime.adopted; }, err);
        // A refusal is reported through the outcome and not on the error stream, which stays empty
        // as long as moving the file and writing the defaults succeed.
        EXPECT_EQ(err.str(), "");
        EXPECT_FALSE(outcome.reason.empty());
        ASSERT_FALSE(outcome.keptAs.empty());
        EXPECT_EQ(outcome.keptAs.parent_path(), dir_);
        // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
        // The rest of the name depends on the clock and is left open.
        EXPECT_EQ(outcome.keptAs.filename().string().rfind("config.unreadable-", 0), 0u) << outcome.keptAs;
        EXPECT_EQ(outcome.keptAs.extension(), ".json");
        EXPECT_EQ(ReadFile(outcome.keptAs), text);
        EXPECT_EQ(ReadFile(path), kDefaultsFile);
        EXPECT_EQ(runtime.adopted, 0);
        // The name carries the time to the second, so a copy left here could push the next case to
        // a suffixed name.
        fs::remove(outcome.keptAs);
    }
}

TEST(UnreadableConfigPath, SaysWhenAndNeverTakesAnExistingName) {
    const fs::path dir = fs::temp_directory_path() / ("joycon-aside-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so month 11 gives the 12 in the name. mktime
    // reads the fields as local time, and the expected name repeats them, so the test holds in any
    // time zone.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 16;
    when.tm_hour = 8;
    when.tm_min = 15;
    when.tm_sec = 30;
    when.tm_isdst = -1;
    const std::time_t time = std::mktime(&when);
    const fs::path first = UnreadableConfigPath(dir / "config.json", time);
    EXPECT_EQ(first, dir / "config.unreadable-20261216-081530.json");
    WriteFile(first, "x");
    // The time is the same as before, so the file just written is what forces the suffix.
    // Numbering starts at 2, with the unsuffixed name as the first.
    EXPECT_EQ(UnreadableConfigPath(dir / "config.json", time), dir / "config.unreadable-20261216-081530-2.json");
    fs::remove_all(dir);
}

// After RefuseSaves, Save returns the given text as its error with no prefix added, and does not
// touch the file.
TEST(ConfigStoreRefusal, SavesFailWithTheReasonAndLeaveTheFileAlone) {
    const fs::path path = fs::temp_directory_path() / ("joycon-refused-" + std::to_string(std::random_device{}()) + ".json");
    WriteFile(path, "kept");
    ConfigStore store(path);
    store.RefuseSaves("Failed to write config file: kept as it is.");
    std::string error;
    EXPECT_FALSE(store.Save(BuiltinDefaultConfig(), error));
    EXPECT_EQ(error, "Failed to write config file: kept as it is.");
    EXPECT_EQ(ReadFile(path), "kept");
    fs::remove(path);
}

TEST_F(ConfigFileTest, MissingFolderChainIsCreated) {
    const fs::path path = dir_ / "a" / "b" / "c" / "config.json";
    Runtime runtime;
    EXPECT_EQ(StartUp(path, runtime), "");
    EXPECT_EQ(ReadFile(path), kDefaultsFile);
}

TEST_F(ConfigFileTest, BareFileNameUsesTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    Runtime runtime;
    // A bare name has an empty parent path, so the folder to work in has to be taken as the
    // current one. The working directory belongs to the whole process and is put back before the
    // checks and before TearDown removes the folder.
    const std::string printed = StartUp("bare.json", runtime);
    fs::current_path(previous);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(ReadFile(dir_ / "bare.json"), kDefaultsFile);
}

TEST_F(ConfigFileTest, SomethingThatIsNotALoadableFileIsNeverWritten) {
    SKIP_ON_WINDOWS("symbolic links");
    // A folder at the path, and a symbolic link loop (the existence check fails with ELOOP, which
    // does not say "absent").
    const fs::path folder = dir_ / "folder.json";
    fs::create_directories(folder);
    const fs::path loop = dir_ / "loop.json";
    // The link's target is its own name, resolved against the folder it lies in, so following it
    // never ends.
    fs::create_symlink(loop.filename(), loop);
    ASSERT_EQ(ProbePath(loop), PathPresence::Unknown);

    for (const fs::path& path : {folder, loop}) {
        Runtime runtime;
        EXPECT_EQ(StartUp(path, runtime), "") << path;
        EXPECT_EQ(runtime.config, BuiltinDefaultConfig());
    }
    EXPECT_TRUE(fs::is_empty(folder));
    // symlink_status looks at the link itself, where status would follow the loop and fail. It
    // shows that the link was not replaced by a file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
    EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"folder.json", "loop.json"}));
}

TEST_F(ConfigFileTest, FailureToCreateTheDefaultsFileIsPrinted) {
    // A regular file where a folder is needed makes creating "sub" fail whatever the user's
    // rights, so the test also works for root.
    WriteFile(dir_ / "plain", "x");
    Runtime runtime;
    const std::string printed = StartUp(dir_ / "plain" / "sub" / "config.json", runtime);
    EXPECT_EQ(printed.rfind("Failed to write default config file: ", 0), 0u) << printed;
    // The operation, the folder and the system's reason, as every save error names them.
    EXPECT_NE(printed.find("create folder " + (dir_ / "plain" / "sub").string() + ": Not a directory."),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.back(), '\n');
}

// Absent means that nothing can exist at that path, which also covers a file used as a folder and
// a name too long or malformed. Other failures leave the question open and give Unknown, so that a
// file that merely cannot be checked is not taken for a missing one.
TEST(PathPresence, ClassifiesTheMissingFileFamilyOnly) {
    using fs::file_status;
    using fs::file_type;
    struct Case { file_type type; std::errc error; bool failed; PathPresence expected; };
    const Case cases[] = {
        {file_type::regular, {}, false, PathPresence::Present},
        {file_type::directory, {}, false, PathPresence::Present},
        {file_type::not_found, std::errc::no_such_file_or_directory, true, PathPresence::Absent},
        {file_type::none, std::errc::not_a_directory, true, PathPresence::Absent},
        {file_type::none, std::errc::filename_too_long, true, PathPresence::Absent},
        {file_type::none, std::errc::invalid_argument, true, PathPresence::Absent},
        {file_type::none, std::errc::permission_denied, true, PathPresence::Unknown},
        {file_type::none, std::errc::too_many_symbolic_link_levels, true, PathPresence::Unknown},
        {file_type::none, std::errc::io_error, true, PathPresence::Unknown},
    };
    for (const Case& c : cases) {
        // The failed flag decides whether an error is passed at all; without it the code is empty
        // and the file type alone settles the result.
        const std::error_code ec = c.failed ? std::make_error_code(c.error) : std::error_code{};
        EXPECT_EQ(ClassifyPathStatus(file_status(c.type), ec), c.expected) << ec.message();
    }
}

TEST_F(ConfigFileTest, LoadErrors) {
    AppConfig target = BuiltinDefaultConfig();
    // The old text shows that Load replaces the error. The target is also carried from store to
    // store, so a failed load that changed it would show in the comparisons with the defaults.
    std::string error = "stale";
    ConfigStore missing(dir_ / "none.json");
    EXPECT_FALSE(missing.Load(target, error));
    EXPECT_EQ(error, "Config file not found.");
    // A folder at the path gives the same message as a missing file.
    ConfigStore folder(dir_);
    EXPECT_FALSE(folder.Load(target, error));
    EXPECT_EQ(error, "Config file not found.");
    EXPECT_EQ(target, BuiltinDefaultConfig());

    WriteFile(dir_ / "bad.json", "{");
    ConfigStore bad(dir_ / "bad.json");
    EXPECT_FALSE(bad.Load(target, error));
    EXPECT_EQ(error, "not valid JSON: it ends before the document does");
    EXPECT_EQ(target, BuiltinDefaultConfig());

    WriteFile(dir_ / "type.json", R"({"mouse":{"left":{"enabled":1}}})");
    ConfigStore type(dir_ / "type.json");
    EXPECT_FALSE(type.Load(target, error));
    EXPECT_EQ(error, "mouse.left.enabled: expected true or false, found a number");

    WriteFile(dir_ / "ok.json", "\xEF\xBB\xBF{\"server\":{\"port\":9000}}\r\n");  // BOM and CR LF are accepted
    ConfigStore ok(dir_ / "ok.json");
    EXPECT_TRUE(ok.Load(target, error));
    // The previous load left a type error in this string, so an empty one proves that success
    // clears it.
    EXPECT_EQ(error, "");
    EXPECT_EQ(target.serverPort, 9000);
}

TEST_F(ConfigFileTest, InvalidUtf8SaveLeavesThePreviousFileAndNoTemporaryFile) {
    const fs::path path = dir_ / "config.json";
    ConfigStore store(path);
    std::string error;
    ASSERT_TRUE(store.Save(BuiltinDefaultConfig(), error)) << error;

    AppConfig broken = BuiltinDefaultConfig();
    // The byte FF cannot occur in UTF-8. The text has to be built and refused before anything is
    // created on disk, otherwise a temporary file, or the new folder further down, would remain.
    broken.rightPairing.deviceName = "Joy\xFF";
    EXPECT_FALSE(store.Save(broken, error));
    EXPECT_EQ(error, "Failed to write config file: pairing.right.deviceName is not valid UTF-8 text.");
    EXPECT_EQ(ReadFile(path), kDefaultsFile);
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"config.json"});

    // Nothing is created either when there was no file yet.
    ConfigStore fresh(dir_ / "new" / "config.json");
    EXPECT_FALSE(fresh.Save(broken, error));
    EXPECT_FALSE(fs::exists(dir_ / "new"));
}

// The folder is detected and named in the error, and the listing shows that no temporary file was
// left next to it.
TEST_F(ConfigFileTest, SaveRefusesAFolderAtThePath) {
    fs::create_directories(dir_ / "config.json");
    ConfigStore store(dir_ / "config.json");
    std::string error;
    EXPECT_FALSE(store.Save(BuiltinDefaultConfig(), error));
    EXPECT_EQ(error, "Failed to open config file for writing: open " + (dir_ / "config.json").string() +
                         ": Is a directory.");
    EXPECT_TRUE(fs::is_directory(dir_ / "config.json"));
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFileTest, SaveErrorsNameTheOperationThePathAndTheReason) {
    SKIP_ON_WINDOWS("/proc");
    // A folder nobody can create files in, root included.
    ConfigStore store("/proc/config.json");
    std::string error;
    EXPECT_FALSE(store.Save(BuiltinDefaultConfig(), error));
    EXPECT_EQ(error.rfind("Failed to open config file for writing: create /proc/config.json.", 0), 0u) << error;
    // The expected ending is 28 characters long. Between it and the prefix stands the varying part
    // of the temporary file's name, which the test does not fix.
    EXPECT_EQ(error.substr(error.size() - 28), ": No such file or directory.") << error;

    // The user's configuration folder is made on first save; when it cannot be, the save says so.
    ConfigStore inMissingFolder("/proc/joycon2-mapper/config.json");
    EXPECT_FALSE(inMissingFolder.Save(BuiltinDefaultConfig(), error));
    EXPECT_EQ(error.rfind("Failed to open config file for writing: create folder /proc/joycon2-mapper: ", 0), 0u)
        << error;
}

TEST_F(ConfigFileTest, SaveSyncsTheNewFileBeforeTheRenameAndTheFolderAfter) {
    const fs::path path = dir_ / "config.json";
    WriteFile(path, "{}");
    struct Sync {
        fs::path path;
        std::string target;  // the configuration file's text at that moment
    };
    std::vector<Sync> syncs;
    bool failFile = false;
    ConfigStore store(path, [&](const fs::path& synced, std::string& reason) {
        // Reading the configuration file inside the callback tells on which side of the rename the
        // sync happens: still "{}" for the temporary file, already the new text for the folder. In
        // the other order a power loss could leave the new name on data that never reached the
        // disk.
        syncs.push_back({synced, ReadFile(path)});
        // Only the sync of the temporary file fails; a sync of the folder would still succeed.
        if (failFile && synced != dir_) {
            reason = "Input/output error";
            return false;
        }
        return true;
    });
    std::string error;
    ASSERT_TRUE(store.Save(BuiltinDefaultConfig(), error)) << error;
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0].path.parent_path(), dir_);
    EXPECT_EQ(syncs[0].path.extension(), ".tmp");
    EXPECT_EQ(syncs[0].target, "{}");  // not yet replaced
    EXPECT_EQ(syncs[1].path, dir_);
    EXPECT_EQ(syncs[1].target, kDefaultsFile);

    // A file that cannot be synced is not put in place.
    WriteFile(path, "{}");
    syncs.clear();
    failFile = true;
    // The save stops before the rename, so the old text stays, and it removes its temporary file.
    EXPECT_FALSE(store.Save(BuiltinDefaultConfig(), error));
    EXPECT_EQ(error, "Failed to write config file: sync " + syncs.at(0).path.string() + ": Input/output error.");
    EXPECT_EQ(ReadFile(path), "{}");
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFileTest, StartUpRemovesOnlyTheTemporaryFilesOfInterruptedSaves) {
    const fs::path path = dir_ / "config.json";
    WriteFile(path, "{}");
    // A leftover is the configuration file's name, a dot, 16 lower-case hex digits and ".tmp".
    // Each name here misses that in one way: no digits, only 15 of them, another file's name, or a
    // further extension. The configuration file is listed because it must survive too.
    std::vector<std::string> kept = {"config.json.tmp", "config.json.0123456789abcde.tmp",
                                     "other.json.0123456789abcdef.tmp", "config.json.0123456789abcdef.tmp.bak",
                                     "config.json"};
#ifndef _WIN32
    kept.push_back("config.json.0123456789ABCDEF.tmp");  // Windows names differ in more than case
#endif
    for (const auto& name : kept) {
        if (name != "config.json") WriteFile(dir_ / name, "x");
    }
    // One leftover is half written and the other empty: the name decides, not the content.
    WriteFile(dir_ / "config.json.0123456789abcdef.tmp", "{\"half");
    WriteFile(dir_ / "config.json.fedcba9876543210.tmp", "");
    ConfigStore store(path);
    const auto removed = store.RemoveStaleTemporaryFiles();
    EXPECT_EQ(removed.size(), 2u);
    auto expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(dir_), expected);
    EXPECT_EQ(ReadFile(path), "{}");
}

// A rename onto the link would turn it into a regular file and leave the real one outdated, so the
// save has to replace the file the link points to.
TEST_F(ConfigFileTest, SaveWritesThroughASymbolicLink) {
    SKIP_ON_WINDOWS("symbolic links");
    fs::create_directories(dir_ / "real");
    WriteFile(dir_ / "real" / "target.json", "{}");
    // The target is relative to the link's folder, not to the working directory.
    fs::create_symlink("real/target.json", dir_ / "config.json");
    ConfigStore store(dir_ / "config.json");
    std::string error;
    ASSERT_TRUE(store.Save(BuiltinDefaultConfig(), error)) << error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "config.json")));
    EXPECT_EQ(ReadFile(dir_ / "real" / "target.json"), kDefaultsFile);
}

// A save puts a new file in place of the old one, and a new file gets default permissions. Unless
// the old mode is carried over, a file private to its owner could become readable to others.
TEST_F(ConfigFileTest, SaveKeepsThePermissionsOfTheOldFile) {
    SKIP_ON_WINDOWS("POSIX file modes");
    const fs::path path = dir_ / "config.json";
    WriteFile(path, "{}");
    const fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(path, privateFile);
    ConfigStore store(path);
    std::string error;
    ASSERT_TRUE(store.Save(BuiltinDefaultConfig(), error)) << error;
    EXPECT_EQ(fs::status(path).permissions(), privateFile);
    EXPECT_EQ(ReadFile(path), kDefaultsFile);
}

// Four threads share one store and save 25 times each. Any of them may come last, but the file
// must hold one thread's document in full.
TEST_F(ConfigFileTest, ConcurrentSavesLeaveOneWholeDocument) {
    const fs::path path = dir_ / "config.json";
    ConfigStore store(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            AppConfig c = BuiltinDefaultConfig();
            c.serverPort = static_cast<std::uint16_t>(1000 + t);
            // Port and name both follow from t, with a different length for each thread: t = 2
            // gives port 1002 and 600 times "c". A mix of two saves would therefore not parse or
            // not match.
            c.leftPairing.deviceName = std::string(static_cast<std::size_t>(200 * (t + 1)), static_cast<char>('a' + t));
            std::string error;
            for (int i = 0; i < 25; ++i) EXPECT_TRUE(store.Save(c, error)) << error;
        });
    }
    for (auto& thread : threads) thread.join();

    AppConfig read = BuiltinDefaultConfig();
    std::string error;
    ASSERT_TRUE(store.Load(read, error)) << error;
    // The port tells which thread wrote last, and the name has to be that same thread's.
    const int t = read.serverPort - 1000;
    ASSERT_TRUE(t >= 0 && t < 4);
    EXPECT_EQ(read.leftPairing.deviceName, std::string(static_cast<std::size_t>(200 * (t + 1)), static_cast<char>('a' + t)));
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFileTest, SavedFileReadsBackAndHasNoCarriageReturn) {
    AppConfig c = BuiltinDefaultConfig();
    c.leftPairing = {true, 0xAABBCCDDEEFF, 0x112233445566, "Joy-Con (L) \xC3\xA9"};
    // An empty mapping must be written as an empty object. If it were left out, the reader would
    // keep the value it started with.
    c.rightMapping.clear();
    const fs::path path = dir_ / "config.json";
    ConfigStore store(path);
    std::string error;
    ASSERT_TRUE(store.Save(c, error));
    EXPECT_EQ(error, "");
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("\"right\": {}"), std::string::npos);
    EXPECT_NE(text.find("\"Joy-Con (L) \xC3\xA9\""), std::string::npos);  // raw UTF-8, not escaped
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");

    // Reading starts from the defaults, so a changed field that was not written would come back as
    // its default and fail the comparison.
    AppConfig read = BuiltinDefaultConfig();
    ASSERT_TRUE(store.Load(read, error)) << error;
    EXPECT_EQ(read, c);
}

// The platform's own flush, as durable saves use it: on a real file and folder, and through a save.
TEST(SystemSyncToDisk, FlushesAFileAndItsFolderAndNamesWhyItCannot) {
    const fs::path dir = fs::temp_directory_path() / ("joycon-sync-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    WriteFile(dir / "file.json", "{}");
    std::string reason;
    EXPECT_TRUE(SystemSyncToDisk(dir / "file.json", reason)) << reason;
    EXPECT_TRUE(SystemSyncToDisk(dir, reason)) << reason;
    // There is nothing to open at this path, so the flush must fail and give a reason, which a
    // save adds to its error message.
    EXPECT_FALSE(SystemSyncToDisk(dir / "missing.json", reason));
    EXPECT_FALSE(reason.empty());

    // Passes the real flush where the recording test passes a lambda, so the save runs it on its
    // temporary file and on the folder.
    ConfigStore store(dir / "config.json", SystemSyncToDisk);
    std::string error;
    EXPECT_TRUE(store.Save(BuiltinDefaultConfig(), error)) << error;
    EXPECT_EQ(ReadFile(dir / "config.json"), kDefaultsFile);
    fs::remove_all(dir);
}
