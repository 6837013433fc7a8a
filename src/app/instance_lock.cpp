#include "app/instance_lock.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace joycon::app {
namespace {

// FNV-1a: a name that stays the same across builds and runs, unlike std::hash.
std::uint64_t StableHash(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failed == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string FormatRunningInstance(const RunningInstance& instance) {
    return "pid=" + std::to_string(instance.pid) + "\nport=" + std::to_string(instance.port) +
           "\nconfig=" + instance.config + "\n";
}

std::optional<RunningInstance> ParseRunningInstance(const std::string& text) {
    RunningInstance instance;
    bool pid = false, port = false, config = false;
    // A line counts once its line break is there: the holder rewrites the record in place, and a
    // read in the middle of that must not take a cut-off path for the whole one.
    std::string_view rest = text;
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (name == "pid") pid = ReadNumber(value, instance.pid);
        if (name == "port") port = ReadNumber(value, instance.port);
        if (name == "config") {
            instance.config = std::string(value);
            config = true;
        }
    }
    if (!pid || !port || !config) return std::nullopt;
    return instance;
}

std::filesystem::path InstanceLockPath(const std::filesystem::path& folder, const std::filesystem::path& config) {
    char name[48];
    std::snprintf(name, sizeof name, "joycon2-mapper-%016llx.lock",
                  static_cast<unsigned long long>(StableHash(InstanceKey(config))));
    return folder / name;
}

}  // namespace joycon::app
