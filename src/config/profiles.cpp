/*
 * Moves mappings between the top level of a configuration and its named profiles, and picks a
 * profile by step or by focused window. In the in-memory form the active profile's content lives
 * at the top level only; SyncActiveProfile fills its list entry and NormalizeProfiles empties it
 * again. ProfileNameAfter and ProfileForWindow just return a name, which SelectProfile can then
 * put in force.
 */
#include "config/profiles.h"

#include <algorithm>

namespace joycon::webgui {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFolded(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal takes the length from a alone and would read
    // past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool ContainsFolded(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char x, char y) { return Lower(x) == Lower(y); }) != text.end();
}

Profile* Find(ProfilesConfig& profiles, std::string_view name) {
    for (Profile& profile : profiles.list) {
        if (profile.name == name) return &profile;
    }
    return nullptr;
}

}  // namespace

ProfileContent ContentOf(const AppConfig& c) {
    // The values go in by position, so their order has to follow ProfileContent. A setting added
    // here also needs its line in PutContent, or switching profiles would not bring it back.
    return ProfileContent{c.leftMapping, c.rightMapping, c.leftStick, c.rightStick, c.leftMouse,
                          c.rightMouse,  c.leftGyro,     c.rightGyro, c.bindings,   c.gamepad};
}

void PutContent(AppConfig& c, const ProfileContent& content) {
    c.leftMapping = content.leftMapping;
    c.rightMapping = content.rightMapping;
    c.leftStick = content.leftStick;
    c.rightStick = content.rightStick;
    c.leftMouse = content.leftMouse;
    c.rightMouse = content.rightMouse;
    c.leftGyro = content.leftGyro;
    c.rightGyro = content.rightGyro;
    c.bindings = content.bindings;
    c.gamepad = content.gamepad;
}

namespace {

// The active profile's entry, added when the list has none.
Profile& ActiveEntry(ProfilesConfig& profiles) {
    if (profiles.active.empty()) profiles.active = kDefaultProfileName;
    if (Profile* active = Find(profiles, profiles.active)) return *active;
    return profiles.list.emplace_back(Profile{profiles.active, {}, {}});
}

}  // namespace

void SyncActiveProfile(AppConfig& config) { ActiveEntry(config.profiles).content = ContentOf(config); }

void NormalizeProfiles(AppConfig& config) { ActiveEntry(config.profiles).content = ProfileContent{}; }

bool SelectProfile(AppConfig& config, std::string_view name) {
    if (!Find(config.profiles, name)) return false;
    // Stores the outgoing profile's top level in its entry before it is overwritten. When name is
    // already the active profile, this also fills the entry that is read next, so its settings
    // survive.
    SyncActiveProfile(config);
    // Looked up again because the sync may have added an entry to the list, which can move the
    // others.
    Profile* chosen = Find(config.profiles, name);
    const ProfileContent content = chosen->content;
    // Has to be set before NormalizeProfiles, which empties the entry of whichever profile is
    // active: the chosen one, now at the top level, and not the one just stored.
    config.profiles.active = chosen->name;
    PutContent(config, content);
    NormalizeProfiles(config);
    return true;
}

// An active name missing from the list counts as position 0.
std::string ProfileNameAfter(const AppConfig& config, int step) {
    const auto& list = config.profiles.list;
    if (list.empty()) return config.profiles.active;
    std::size_t at = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == config.profiles.active) at = i;
    }
    const auto n = static_cast<long long>(list.size());
    // The second "+ n) % n" lifts the negative remainder of a backward step: with 3 profiles, at 0
    // and step -1, -1 % 3 is -1, and (-1 + 3) % 3 is 2, the last one.
    const long long next = ((static_cast<long long>(at) + step) % n + n) % n;
    return list[static_cast<std::size_t>(next)].name;
}

bool RuleMatches(const AppRule& rule, const WindowFacts& window) {
    // A rule without conditions matches nothing; otherwise it would claim every window. Conditions
    // that are set must all hold, and an empty one is skipped.
    if (rule.windowClass.empty() && rule.title.empty() && rule.executable.empty()) return false;
    if (!rule.windowClass.empty() && !EqualFolded(rule.windowClass, window.windowClass) &&
        !EqualFolded(rule.windowClass, window.instance)) {
        return false;
    }
    if (!rule.title.empty() && !ContainsFolded(window.title, rule.title)) return false;
    if (!rule.executable.empty() && !EqualFolded(rule.executable, window.executable)) return false;
    return true;
}

std::optional<std::string> ProfileForWindow(const ProfilesConfig& profiles, const WindowFacts& window) {
    if (!profiles.autoSwitch) return std::nullopt;
    for (const Profile& profile : profiles.list) {
        for (const AppRule& rule : profile.rules) {
            if (RuleMatches(rule, window)) return profile.name;
        }
    }
    if (profiles.fallback.empty()) return std::nullopt;
    return profiles.fallback;
}

}  // namespace joycon::webgui
