#pragma once
// Named sets of the whole mapping. The configuration's top level is the active profile; the list
// keeps every profile, and its active entry is brought in step with the top level before it is
// read or written.

#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"

namespace joycon::webgui {

inline constexpr std::size_t kMaxProfileNameLength = 64;

ProfileContent ContentOf(const AppConfig& config);
void PutContent(AppConfig& config, const ProfileContent& content);

// Makes sure the active profile is in the list (added when missing; an empty name becomes
// "Default") and copies the top level into its entry.
void SyncActiveProfile(AppConfig& config);
// The in-memory form: the active profile in the list, its entry's content empty.
void NormalizeProfiles(AppConfig& config);

// Puts the named profile in force at the top level; false (nothing changed) when no profile has
// that name.
bool SelectProfile(AppConfig& config, std::string_view name);

// The profile `step` places after the active one in list order, wrapping round.
std::string ProfileNameAfter(const AppConfig& config, int step);

// What the focused window asks for: the first profile with a matching rule, else the fallback
// (nothing when that is empty or automatic switching is off).
struct WindowFacts {
    std::string_view windowClass;
    std::string_view instance;
    std::string_view title;
    std::string_view executable;
};
bool RuleMatches(const AppRule& rule, const WindowFacts& window);
std::optional<std::string> ProfileForWindow(const ProfilesConfig& profiles, const WindowFacts& window);

}  // namespace joycon::webgui
