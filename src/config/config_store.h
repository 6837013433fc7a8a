#pragma once
// The configuration file: load, atomic save, and the start-up load-and-backfill.

#include <filesystem>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "config/app_config.h"

namespace joycon::webgui {

// Flushes a file's or a folder's content to the storage device; false with the system's reason.
using SyncToDisk = std::function<bool(const std::filesystem::path& path, std::string& reason)>;

class ConfigStore {
public:
    // Without `sync`, saves are atomic but not durable across a power loss.
    explicit ConfigStore(std::filesystem::path path, SyncToDisk sync = {});

    const std::filesystem::path& Path() const { return path_; }

    // Applies the file over target. On failure sets error and returns false; after a type error
    // target may be partly changed, so pass a scratch copy. Never throws. With dropped, the parts
    // AppConfigFromJson can leave out are left out and named there instead of failing the load.
    bool Load(AppConfig& target, std::string& error, std::vector<std::string>* dropped = nullptr) const;

    // Writes the whole file or nothing: the text goes to a temporary file beside the target, which
    // then replaces it. Safe to call from several threads. Never throws. Errors name the
    // operation, the path and the system's reason.
    bool Save(const AppConfig& config, std::string& error);

    // Removes the temporary files a save interrupted by a crash left beside the file (only names
    // of the exact form a save writes). Returns what was removed.
    std::vector<std::filesystem::path> RemoveStaleTemporaryFiles();

    // From now on every Save fails with this text: the file at the path must not be written over.
    void RefuseSaves(std::string reason);

private:
    std::filesystem::path path_;
    SyncToDisk sync_;
    std::string refusal_;  // guarded by saveMutex_
    std::mutex saveMutex_;
};

// What is at a path, as far as the start-up needs to know. Unknown: asking failed with an error
// outside the missing-file family (e.g. permission denied); such a path must not be written.
enum class PathPresence { Absent, Present, Unknown };

PathPresence ClassifyPathStatus(const std::filesystem::file_status& status, const std::error_code& ec);
PathPresence ProbePath(const std::filesystem::path& path);

// A file at the configuration's path that could not be read at start-up, or was read in part.
struct UnreadableConfig {
    std::string reason;              // why it could not be read; empty: the file was read (or absent)
    std::filesystem::path keptAs;    // where its bytes were moved or copied; empty when that failed
    std::vector<std::string> dropped;  // read without these ("where: why"); reason is then empty
};

// Start-up: load the file over the current configuration and write it back in full (so older files
// gain every setting), or create it with the current configuration when nothing is at the path.
// A file that exists but does not load is moved aside ("config.unreadable-20261216-081530.json"
// beside it) before the defaults are written, so a hand-edited file is never lost; when it cannot
// be moved, it is left alone and the store refuses every save over it. A file that loads only
// without some parts (see the lenient AppConfigFromJson) is adopted without them, once its bytes
// are copied to that name; the repaired configuration is then written, or, when the copy failed,
// the file is left alone as above. Something that is not a file (a folder, a broken link) is left
// alone. Failures go to err; the outcome is returned.
UnreadableConfig LoadAndBackfillConfig(ConfigStore& store,
                                       const std::function<AppConfig()>& currentConfig,
                                       const std::function<void(const AppConfig&)>& adopt,
                                       std::ostream& err);

// The name an unreadable file is moved to: its stem, ".unreadable-", the local date and time,
// its extension; "-2", "-3"... when that name is taken.
std::filesystem::path UnreadableConfigPath(const std::filesystem::path& path, std::time_t when);

}  // namespace joycon::webgui
