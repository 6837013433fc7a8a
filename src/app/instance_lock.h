#pragma once
// One running instance per configuration file: the lock is held for the program's life, and its
// file tells a second start where the running one serves its page.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace joycon::app {

struct RunningInstance {
    std::uint32_t pid = 0;
    std::uint16_t port = 0;  // 0 while the running one is still starting
    std::string config;

    bool operator==(const RunningInstance&) const = default;
};

std::string FormatRunningInstance(const RunningInstance& instance);
// Nothing when the text is not a complete record.
std::optional<RunningInstance> ParseRunningInstance(const std::string& text);

// The lock file of a configuration file: one per file however its path is spelt, in the folder
// given (the user's runtime folder, else the configuration's own folder).
std::filesystem::path InstanceLockPath(const std::filesystem::path& folder, const std::filesystem::path& config);

// The text that names the configuration file for the lock: the same for every spelling of one file,
// whether it, or its folder, exists yet or not (implemented per platform).
std::string InstanceKey(const std::filesystem::path& config);

// A held lock; released when destroyed or when the process ends in any way.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // Records this instance's pid, port and configuration for a second start to read.
    virtual bool Publish(std::uint16_t port) = 0;
};

struct InstanceClaim {
    std::unique_ptr<InstanceLock> lock;    // set when this start holds the lock
    std::optional<RunningInstance> other;  // set when another instance holds it
    std::string error;                     // neither: why the lock could not be tried
};

}  // namespace joycon::app
