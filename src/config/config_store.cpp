#include "config/config_store.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config/config_error.h"
#include "config/config_json.h"

namespace joycon::webgui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotFound = "Config file not found.";
constexpr const char* kCannotOpenForWriting = "Failed to open config file for writing.";
constexpr const char* kCannotWrite = "Failed to write config file.";

// "Failed to write config file: write /x/config.json.0123456789abcdef.tmp: No space left on device."
std::string Failure(const char* what, const std::string& operation, const fs::path& path, const std::string& reason) {
    std::string text = what;
    text.pop_back();  // its full stop
    return text + ": " + operation + " " + path.string() + ": " + reason + ".";
}

std::string ErrnoText(int value) { return std::generic_category().message(value); }

constexpr std::size_t kTemporarySuffixDigits = 16;

// A name nobody else in this folder uses, so that two writers never share a temporary file.
fs::path TemporaryPathBeside(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(counter.fetch_add(1)));
    fs::path temp = target;
    temp += suffix;
    return temp;
}

// Only names TemporaryPathBeside makes for this target: "<name>.<16 hex digits>.tmp".
bool IsTemporaryNameOf(const std::string& name, const std::string& target) {
    const std::string tail = ".tmp";
    if (name.size() != target.size() + 1 + kTemporarySuffixDigits + tail.size()) return false;
    if (name.compare(0, target.size(), target) != 0 || name[target.size()] != '.') return false;
    if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (std::size_t i = target.size() + 1; i < target.size() + 1 + kTemporarySuffixDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Writing through a symbolic link must replace the file it points to, not the link itself.
fs::path ResolveTarget(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

// Replacing a file by rename needs only a writable folder; refuse, as a plain overwrite would,
// when the file itself cannot be written (a folder in its place, or a read-only file).
bool ExistingTargetWritable(const fs::path& target, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (status.type() == fs::file_type::not_found) return true;
    if (fs::is_directory(status)) {
        error = Failure(kCannotOpenForWriting, "open", target, ErrnoText(EISDIR));
        return false;
    }
    errno = 0;
    std::ofstream probe(target, std::ios::binary | std::ios::app);  // opens without changing content
    if (probe.is_open()) return true;
    error = Failure(kCannotOpenForWriting, "open", target, ErrnoText(errno ? errno : EACCES));
    return false;
}

// The replacement takes over the old file's permissions before any content is in it, so a
// file the user made private stays private (a rewrite in place would have kept them too).
bool WriteWholeFile(const fs::path& path, const std::string& text, std::optional<fs::perms> permissions,
                    std::string& error) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        error = Failure(kCannotOpenForWriting, "create", path, ErrnoText(errno ? errno : EIO));
        return false;
    }
    if (permissions) {
        std::error_code ec;
        fs::permissions(path, *permissions, ec);
        if (ec) {
            error = Failure(kCannotOpenForWriting, "set permissions of", path, ec.message());
            return false;
        }
    }
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    const int writeError = errno;
    out.close();
    if (out.fail()) {
        error = Failure(kCannotWrite, "write", path, ErrnoText(writeError ? writeError : (errno ? errno : EIO)));
        return false;
    }
    return true;
}

}  // namespace

ConfigStore::ConfigStore(std::filesystem::path path, SyncToDisk sync) : path_(std::move(path)), sync_(std::move(sync)) {}

std::vector<std::filesystem::path> ConfigStore::RemoveStaleTemporaryFiles() {
    std::lock_guard lock(saveMutex_);
    std::vector<fs::path> removed;
    const fs::path target = ResolveTarget(path_);
    const std::string name = target.filename().string();
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsTemporaryNameOf(it->path().filename().string(), name)) continue;
        std::error_code removeError;
        if (it->is_regular_file(removeError) && fs::remove(it->path(), removeError)) removed.push_back(it->path());
    }
    return removed;
}

bool ConfigStore::Load(AppConfig& target, std::string& error, std::vector<std::string>* dropped) const {
    try {
        std::error_code ec;
        if (fs::is_directory(path_, ec)) {
            error = kNotFound;
            return false;
        }
        std::ifstream in(path_, std::ios::binary);
        if (!in.is_open()) {
            error = kNotFound;
            return false;
        }
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) {
            error = kNotFound;
            return false;
        }
        nlohmann::json document;
        try {
            document = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            error = DescribeParseError(e, text);
            return false;
        }
        if (dropped) AppConfigFromJson(document, target, *dropped);
        else AppConfigFromJson(document, target);
        error.clear();
        return true;
    } catch (const ConfigError& e) {
        error = e.what();
        return false;
    } catch (const nlohmann::json::exception&) {
        error = "a member of it cannot be read";  // the JSON library's own words name none
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

void ConfigStore::RefuseSaves(std::string reason) {
    std::lock_guard lock(saveMutex_);
    refusal_ = std::move(reason);
}

bool ConfigStore::Save(const AppConfig& config, std::string& error) {
    std::lock_guard lock(saveMutex_);
    if (!refusal_.empty()) {
        error = refusal_;
        return false;
    }
    try {
        // The whole text first: nothing on disk is touched when it cannot be produced.
        const nlohmann::json document = AppConfigToJson(config);
        std::string text;
        try {
            text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
        } catch (const nlohmann::json::exception&) {
            const auto where = InvalidTextPath(document);
            error = "Failed to write config file: " +
                    (where ? *where + " is not valid UTF-8 text." : std::string("a text in it is not valid UTF-8."));
            return false;
        }
        text += '\n';

        const fs::path target = ResolveTarget(path_);
        const fs::path folder = target.parent_path();
        if (!folder.empty()) {
            std::error_code failed;
            fs::create_directories(folder, failed);
            if (failed) {
                error = Failure(kCannotOpenForWriting, "create folder", folder, failed.message());
                return false;
            }
        }
        if (!ExistingTargetWritable(target, error)) return false;

        std::optional<fs::perms> permissions;
        std::error_code statusError;
        if (const fs::file_status old = fs::status(target, statusError); !statusError && fs::exists(old)) {
            permissions = old.permissions();
        }
        const fs::path temp = TemporaryPathBeside(target);
        std::string reason;
        // The content reaches the disk before the name points at it, so that a power loss leaves
        // the old file or the new one, never an empty one.
        bool written = WriteWholeFile(temp, text, permissions, error);
        if (written && sync_ && !sync_(temp, reason)) {
            error = Failure(kCannotWrite, "sync", temp, reason);
            written = false;
        }
        if (!written) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            return false;
        }
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec) {
            error = Failure(kCannotOpenForWriting, "replace", target, ec.message());
            fs::remove(temp, ec);
            return false;
        }
        // The rename itself is durable once the folder is; some file systems cannot sync a folder,
        // and the file is in place either way.
        if (sync_) sync_(folder.empty() ? fs::path(".") : folder, reason);
        error.clear();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

PathPresence ClassifyPathStatus(const fs::file_status& status, const std::error_code& ec) {
    if (status.type() == fs::file_type::not_found) return PathPresence::Absent;
    if (!ec) return PathPresence::Present;
    // The missing-file family: not found, a name that cannot exist, an unreachable place.
    static const std::errc kMissing[] = {
        std::errc::no_such_file_or_directory, std::errc::not_a_directory,   std::errc::filename_too_long,
        std::errc::invalid_argument,          std::errc::no_such_device,    std::errc::no_such_device_or_address,
        std::errc::network_unreachable,       std::errc::host_unreachable,
    };
    for (const std::errc missing : kMissing) {
        if (ec == missing) return PathPresence::Absent;
    }
    return PathPresence::Unknown;
}

PathPresence ProbePath(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return ClassifyPathStatus(status, ec);
}

fs::path UnreadableConfigPath(const fs::path& path, std::time_t when) {
    std::tm local{};
    {
        static std::mutex mutex;  // std::localtime shares one result
        std::lock_guard lock(mutex);
        if (const std::tm* t = std::localtime(&when)) local = *t;
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem = path.stem().string() + ".unreadable-" + stamp;
    for (int n = 1;; ++n) {
        fs::path candidate = path;
        candidate.replace_filename(stem + (n == 1 ? "" : "-" + std::to_string(n)) + path.extension().string());
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

namespace {

// The file loaded without some parts: its bytes are copied aside before the repaired configuration
// is written over it, so that what was left out can still be mended by hand.
UnreadableConfig AdoptRepaired(ConfigStore& store, const AppConfig& repaired, std::vector<std::string> dropped,
                               const std::function<void(const AppConfig&)>& adopt, std::ostream& err) {
    UnreadableConfig outcome;
    outcome.dropped = std::move(dropped);
    const fs::path aside = UnreadableConfigPath(store.Path(), std::time(nullptr));
    std::error_code ec;
    fs::copy_file(store.Path(), aside, fs::copy_options::none, ec);
    if (ec) {
        std::error_code ignored;
        if (ec != std::errc::file_exists) fs::remove(aside, ignored);  // a partial copy
        err << "Config file " << store.Path().string() << " could not be copied aside (" << ec.message()
            << "): it is left as it is, and nothing is saved over it.\n";
        store.RefuseSaves("Failed to write config file: " + store.Path().string() +
                          " was read in part at start-up and is kept as it is.");
    } else {
        outcome.keptAs = aside;
    }
    adopt(repaired);
    std::string error;
    if (!outcome.keptAs.empty() && !store.Save(repaired, error)) {
        err << "Failed to write the repaired config file: " << error << "\n";
    }
    return outcome;
}

}  // namespace

UnreadableConfig LoadAndBackfillConfig(ConfigStore& store,
                                       const std::function<AppConfig()>& currentConfig,
                                       const std::function<void(const AppConfig&)>& adopt,
                                       std::ostream& err) {
    const AppConfig base = currentConfig();
    const PathPresence presence = ProbePath(store.Path());

    AppConfig loaded = base;  // a failed read may leave it half applied; it is then dropped
    std::string error;
    std::vector<std::string> dropped;
    if (store.Load(loaded, error, &dropped)) {
        if (!dropped.empty()) return AdoptRepaired(store, loaded, std::move(dropped), adopt, err);
        adopt(loaded);
        if (!store.Save(loaded, error)) err << "Failed to backfill config file defaults: " << error << "\n";
        return {};
    }
    if (presence == PathPresence::Absent) {
        if (!store.Save(base, error)) err << "Failed to write default config file: " << error << "\n";
        return {};
    }
    // Something that is not a file, or that cannot even be looked at, is left untouched; saving
    // over it fails on its own.
    std::error_code ec;
    if (presence != PathPresence::Present || !fs::is_regular_file(fs::status(store.Path(), ec))) return {};

    UnreadableConfig unreadable;
    unreadable.reason = error;
    if (error == kNotFound) {
        // It is there but could not be opened.
        std::ifstream probe(store.Path(), std::ios::binary);
        unreadable.reason = probe.is_open() ? "it could not be read" : "it cannot be opened: " + ErrnoText(errno);
    }
    const fs::path aside = UnreadableConfigPath(store.Path(), std::time(nullptr));
    fs::rename(store.Path(), aside, ec);
    if (ec) {
        err << "Config file " << store.Path().string() << " could not be read (" << unreadable.reason
            << ") and could not be moved aside (" << ec.message() << "): it is left as it is, and nothing is saved over it.\n";
        store.RefuseSaves("Failed to write config file: " + store.Path().string() +
                          " could not be read at start-up and is kept as it is.");
        return unreadable;
    }
    unreadable.keptAs = aside;
    if (!store.Save(base, error)) err << "Failed to write default config file: " << error << "\n";
    return unreadable;
}

}  // namespace joycon::webgui
