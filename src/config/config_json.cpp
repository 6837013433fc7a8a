/*
 * Turns an AppConfig into its JSON document and applies such a document over an existing
 * AppConfig. Writing puts the live settings at the top level and adds the profile list, whose
 * entries have the same content members. Reading takes the profiles first, then the top-level
 * content members over whichever profile is now active, then server, notifications, calibrations
 * and pairing, and normalizes the profiles last; a later step relies on what the earlier ones
 * stored. A Drops record handed down to Guarded decides whether a refused part ends the read with
 * an exception or is left out and noted.
 */
#include "config/config_json.h"

#include <string>
#include <vector>

#include "config/bindings_json.h"
#include "config/config_error.h"
#include "config/json_members.h"
#include "config/profiles.h"

namespace joycon::webgui {

using nlohmann::json;

namespace {

// Serves both the top level and each profile's entry, so the two have one shape and
// ReadContentMembers can read either. A member added here needs its counterpart there.
json ContentToJson(const ProfileContent& c) {
    json o = json::object();
    o["bindings"] = c.bindings;
    // The enum's value is the index into its name table, and reading hands the same tables to
    // Choice. A table must therefore list its names in the order of the enum's values.
    o["gamepad"] = {{"faceButtons", kFaceButtonNames[static_cast<std::size_t>(c.gamepad.faceButtons)]},
                    {"layout", kLayoutNames[static_cast<std::size_t>(c.gamepad.layout)]},
                    {"output", kOutputNames[static_cast<std::size_t>(c.gamepad.output)]}};
    o["gyro"] = {{"left", GyroConfigToJson(c.leftGyro)}, {"right", GyroConfigToJson(c.rightGyro)}};
    o["mapping"] = {{"left", MappingToJson(c.leftMapping)}, {"right", MappingToJson(c.rightMapping)}};
    o["mouse"] = {{"left", MouseConfigToJson(c.leftMouse)}, {"right", MouseConfigToJson(c.rightMouse)}};
    o["sticks"] = {{"left", StickConfigToJson(c.leftStick)}, {"right", StickConfigToJson(c.rightStick)}};
    return o;
}

json ProfilesToJson(const AppConfig& config) {
    // The sync changes the record it is given and config is const, so it works on a copy.
    AppConfig synced = config;
    SyncActiveProfile(synced);
    json list = json::array();
    for (const Profile& profile : synced.profiles.list) {
        json entry = ContentToJson(profile.content);
        entry["name"] = profile.name;
        json rules = json::array();
        for (const AppRule& rule : profile.rules) {
            // Each inner pair begins with a string, so the JSON library makes an object of the
            // braces, not an array of arrays.
            rules.push_back({{"executable", rule.executable}, {"title", rule.title}, {"windowClass", rule.windowClass}});
        }
        entry["rules"] = std::move(rules);
        list.push_back(std::move(entry));
    }
    return {{"active", synced.profiles.active},
            {"autoSwitch", synced.profiles.autoSwitch},
            {"fallback", synced.profiles.fallback},
            {"list", std::move(list)}};
}

}  // namespace

json AppConfigToJson(const AppConfig& c) {
    // The active profile's content is thus written twice, here and in its own entry under
    // profiles. On reading, the top-level copy is applied last and wins.
    json o = ContentToJson(ContentOf(c));
    // Adds to the gyro object ContentToJson has just made, so it has to come after that call.
    // Calibrations stand only at the top level; the entries of profiles carry none.
    o["gyro"]["calibrations"] = GyroCalibrationsToJson(c.gyroCalibrations);
    o["pairing"] = {{"autoConnect", c.autoConnect},
                    {"left", PairingConfigToJson(c.leftPairing)},
                    {"right", PairingConfigToJson(c.rightPairing)}};
    o["notifications"] = {{"battery", c.notifications.battery},
                          {"batteryLowPercent", c.notifications.batteryLowPercent},
                          {"connection", c.notifications.connection},
                          {"pairing", c.notifications.pairing},
                          {"profile", c.notifications.profile}};
    o["profiles"] = ProfilesToJson(c);
    o["server"] = {{"port", static_cast<std::uint64_t>(c.serverPort)}};
    return o;
}

namespace {

// Each current value is passed as the fallback, so a missing member keeps its setting. The caller
// does not wrap this in Guarded, so a refusal here ends the read even when a list of dropped parts
// is kept.
void ReadNotifications(const json& object, NotificationsConfig& n) {
    const Members members{object, "notifications"};
    n.profile = members.Bool("profile", n.profile);
    n.connection = members.Bool("connection", n.connection);
    n.battery = members.Bool("battery", n.battery);
    n.pairing = members.Bool("pairing", n.pairing);
    // A number outside the bounds is moved to the nearer one instead of being refused.
    n.batteryLowPercent = ClampTo<std::int32_t>(members.Integer("batteryLowPercent", n.batteryLowPercent),
                                                kMinBatteryLowPercent, kMaxBatteryLowPercent);
}

// Where a read notes what it leaves out. Without a list the read is strict: the first refusal is
// thrown, named by place.
struct Drops {
    // Borrowed, not owned: it is the list of whoever started the read, or, for bindings, a local
    // one whose notes are passed on afterwards.
    std::vector<std::string>* list = nullptr;
    std::string place;                // "" at the top level, `profile "Game": ` in a profile's entry
    const json* superseding = nullptr;  // the top level, over the active profile's entry
    bool settings = false;            // settings (mouse, sticks, ...) are left out too, not only bindings
};

// Whether the top level has the member (and side) that is read over the active profile's entry:
// what is left out of that entry would not have been in force anyway.
bool Superseded(const Drops& drops, const char* member, const char* side = nullptr) {
    // With no superseding document the answer is false. With a side, both levels must be there: a
    // top level of {"mouse": {"left": {}}} supersedes the entry's mouse.left but not its
    // mouse.right.
    const json* top = drops.superseding ? FindMember(*drops.superseding, member) : nullptr;
    return top && (!side || FindMember(*top, side));
}

// Runs read; a refusal names where (after place) and is noted, or thrown when the read is strict.
// A read that failed has stored nothing.
template <typename Read>
void Guarded(const Drops& drops, const std::string& where, bool superseded, Read&& read) {
    // With no list to note in and no place to put in front, the exception passes through as it was
    // thrown, and where is not added to it.
    if (!drops.list && drops.place.empty()) {
        read();
        return;
    }
    try {
        read();
    } catch (const json::exception& refusal) {
        // A ConfigError names its member already.
        const bool named = where.empty() || dynamic_cast<const ConfigError*>(&refusal);
        // For the third rule of a profile this gives: profile "Game": rules[2]: and then the
        // refusal's own text.
        std::string text = drops.place + (named ? "" : where + ": ") + RefusalText(refusal);
        if (!drops.list) throw ConfigError(text);
        // A superseded part is left out just the same; only the note is withheld.
        if (!superseded) drops.list->push_back(std::move(text));
    }
}

// The members a profile switches, applied over target.
void ReadContentMembers(const json& document, AppConfig& target, const Drops& drops) {
    // For the top level, settings is false and this becomes an empty Drops, so a bad mouse or
    // stick block throws even when drops has a list. For a profile's entry it is drops itself,
    // with its list and place.
    const Drops settings = drops.settings ? drops : Drops{};
    const auto sided = [&](const char* member, const char* side, auto&& read) {
        Guarded(settings, std::string(member) + "." + side, Superseded(drops, member, side), read);
    };
    if (const json* mouse = FindMember(document, "mouse"); mouse && mouse->is_object()) {
        // A missing side is read as an empty object over the current values. The assignment
        // happens only after the reader has returned, so a refused side keeps what target held.
        sided("mouse", "left", [&] { target.leftMouse = MouseConfigFromJson(MemberOrEmpty(*mouse, "left"), target.leftMouse, "mouse.left"); });
        sided("mouse", "right", [&] { target.rightMouse = MouseConfigFromJson(MemberOrEmpty(*mouse, "right"), target.rightMouse, "mouse.right"); });
    }

    if (const json* mapping = FindMember(document, "mapping"); mapping && mapping->is_object()) {
        // MappingFromJson gets no current value to start from, so a side that is present replaces
        // the old mapping as a whole. A missing side must be skipped here, not read as an empty
        // object as for the mouse.
        if (const json* left = FindMember(*mapping, "left"); left && left->is_object()) {
            sided("mapping", "left", [&] { target.leftMapping = MappingFromJson(*left, "mapping.left"); });
        }
        if (const json* right = FindMember(*mapping, "right"); right && right->is_object()) {
            sided("mapping", "right", [&] { target.rightMapping = MappingFromJson(*right, "mapping.right"); });
        }
    }

    // The two forms are not mixed: once there is a sticks object, leftStick and rightStick beside
    // it are not looked at.
    if (const json* sticks = FindMember(document, "sticks"); sticks && sticks->is_object()) {
        sided("sticks", "left", [&] { target.leftStick = StickConfigFromJson(MemberOrEmpty(*sticks, "left"), target.leftStick, "sticks.left"); });
        sided("sticks", "right", [&] { target.rightStick = StickConfigFromJson(MemberOrEmpty(*sticks, "right"), target.rightStick, "sticks.right"); });
    } else {
        // Older files kept the stick objects at the top level.
        if (const json* left = FindMember(document, "leftStick")) {
            Guarded(settings, "leftStick", Superseded(drops, "leftStick"),
                    [&] { target.leftStick = StickConfigFromJson(*left, target.leftStick, "leftStick"); });
        }
        if (const json* right = FindMember(document, "rightStick")) {
            Guarded(settings, "rightStick", Superseded(drops, "rightStick"),
                    [&] { target.rightStick = StickConfigFromJson(*right, target.rightStick, "rightStick"); });
        }
    }

    if (const json* gyro = FindMember(document, "gyro"); gyro && gyro->is_object()) {
        sided("gyro", "left", [&] { target.leftGyro = GyroConfigFromJson(MemberOrEmpty(*gyro, "left"), target.leftGyro, "gyro.left"); });
        sided("gyro", "right", [&] { target.rightGyro = GyroConfigFromJson(MemberOrEmpty(*gyro, "right"), target.rightGyro, "gyro.right"); });
    }

    if (const json* bindings = FindMember(document, "bindings")) {
        if (!drops.list) {
            Guarded(drops, "", false, [&] { target.bindings = BindingsFromJson(*bindings); });
        } else {
            // Notes are gathered in a local list first, because they come without the profile's
            // name. The loop below puts the place in front of each, or the whole batch is
            // discarded when the top level has bindings of its own.
            std::vector<std::string> dropped;
            Guarded(Drops{&dropped, "", nullptr, false}, "", false, [&] { target.bindings = BindingsFromJson(*bindings, dropped); });
            if (!Superseded(drops, "bindings")) {
                for (const std::string& text : dropped) drops.list->push_back(drops.place + text);
            }
        }
    }

    if (const json* gamepad = FindMember(document, "gamepad"); gamepad && gamepad->is_object()) {
        Guarded(settings, "gamepad", Superseded(drops, "gamepad"), [&] {
            // Filled as a copy and stored at the end, so the block is taken whole or not at all:
            // if layout is refused, an output already read is not kept either.
            GamepadConfig g = target.gamepad;
            const Members m{*gamepad, "gamepad"};
            g.output = m.Choice("output", g.output, kOutputNames);
            g.layout = m.Choice("layout", g.layout, kLayoutNames);
            g.faceButtons = m.Choice("faceButtons", g.faceButtons, kFaceButtonNames);
            target.gamepad = g;
        });
    }
}

[[noreturn]] void RefuseProfiles(const std::string& where, const std::string& what) {
    throw ConfigError(where + ": " + what);
}

// One entry of the list, read over the profile of the same name in out, or over the built-in
// defaults for a new one.
Profile ReadProfile(const json& entry, const std::string& where, const std::vector<Profile>& read,
                    const ProfilesConfig& out, const json& document, std::vector<std::string>* dropped) {
    // The refusals from here to the duplicate check leave the function, so they cost the whole
    // entry. Those further down go through Guarded and, when a list is kept, cost one member or
    // one rule.
    if (!entry.is_object()) RefuseProfiles(where, "a profile is an object");
    const json* nameValue = FindMember(entry, "name");
    if (nameValue && !nameValue->is_string()) RefuseMember(where + ".name", "text", *nameValue);
    const std::string name = nameValue ? nameValue->get<std::string>() : std::string();
    // A missing name has become an empty string above and is refused here too.
    if (name.empty() || name.size() > kMaxProfileNameLength) RefuseProfiles(where + ".name", "a profile name has 1 to 64 characters");
    // read holds the entries accepted so far, so the first of two equal names stays and the second
    // is refused. An entry that was itself left out does not block its name.
    for (const Profile& earlier : read) {
        if (earlier.name == name) RefuseProfiles(where + ".name", "\"" + name + "\" names two profiles");
    }
    // out.active already holds the name from this document, since ReadProfiles reads it before the
    // list. Only that profile's entry is overlaid by the top level, so only it gets the document
    // to compare with.
    const Drops drops{dropped, "profile \"" + name + "\": ", name == out.active ? &document : nullptr, true};
    // ReadContentMembers works on an AppConfig, so the profile's content is put into a temporary
    // one, read over, and taken out again.
    AppConfig scratch;
    const auto known = std::find_if(out.list.begin(), out.list.end(), [&](const Profile& p) { return p.name == name; });
    // out.list is still the old list at this point. An entry that has only a mouse block therefore
    // keeps the stored sticks, gyro and bindings of the profile with its name.
    PutContent(scratch, known != out.list.end() ? known->content : ContentOf(BuiltinDefaultConfig()));
    ReadContentMembers(entry, scratch, drops);
    // Rules start out empty, unlike the content: an entry without rules ends up with none, even if
    // the stored profile had some.
    Profile profile{name, {}, ContentOf(scratch)};
    if (const json* rules = FindMember(entry, "rules")) {
        // When refusals are noted, Guarded returns normally after one, so this flag is what keeps
        // the loop below from indexing a value that is not a list.
        bool isList = true;
        Guarded(drops, "rules", false, [&] {
            isList = rules->is_array();
            // A plain JSON error, not a ConfigError, so that Guarded puts "rules: " in front of
            // the text.
            if (!isList) throw json::type_error::create(302, "must be a list", nullptr);
        });
        for (std::size_t i = 0; isList && i < rules->size(); ++i) {
            const json& rule = (*rules)[i];
            Guarded(drops, "rules[" + std::to_string(i) + "]", false, [&] {
                if (!rule.is_object()) throw json::type_error::create(302, "a rule is an object", nullptr);
                const Members m{rule, "rules[" + std::to_string(i) + "]"};
                // The three texts are read before anything is appended, so a refused rule leaves
                // no half-filled one behind. A missing text becomes an empty one.
                profile.rules.push_back(AppRule{m.Text("windowClass", ""), m.Text("title", ""), m.Text("executable", "")});
            });
        }
    }
    return profile;
}

// The list replaces the one in target. With dropped, what would be refused is left out: a profile
// that cannot be told apart from the others, a member of one, a rule, a setting of the block.
void ReadProfiles(const json& profiles, AppConfig& target, const json& document, std::vector<std::string>* dropped) {
    ProfilesConfig& out = target.profiles;
    const Drops drops{dropped, "", nullptr, false};
    // Each setting has a guard of its own: if autoSwitch is refused it keeps its old value, and
    // fallback and active are still read.
    Guarded(drops, "profiles.autoSwitch", false, [&] { out.autoSwitch = Members{profiles, "profiles"}.Bool("autoSwitch", out.autoSwitch); });
    Guarded(drops, "profiles.fallback", false, [&] { out.fallback = Members{profiles, "profiles"}.Text("fallback", out.fallback); });
    Guarded(drops, "profiles.active", false, [&] {
        // A name no profile can have would be written into the list and refused by the next read.
        const std::string active = Members{profiles, "profiles"}.Text("active", out.active);
        if (active.size() > kMaxProfileNameLength) RefuseProfiles("profiles.active", "a profile name has 1 to 64 characters");
        // Assigned only after the length test, so a refused name leaves the previous profile
        // active.
        out.active = active;
    });
    if (const json* list = FindMember(profiles, "list")) {
        Guarded(drops, "", false, [&] {
            if (!list->is_array()) RefuseProfiles("profiles.list", "must be a list");
            // Built aside because ReadProfile looks up stored content in out.list while the loop
            // runs. If the read is abandoned, the old list is still whole.
            std::vector<Profile> read;
            for (std::size_t i = 0; i < list->size(); ++i) {
                // A guard for each entry, inside the one for the list, so that one refused profile
                // does not take the others with it.
                Guarded(drops, "", false, [&] {
                    read.push_back(ReadProfile((*list)[i], "profiles.list[" + std::to_string(i) + "]", read, out, document, dropped));
                });
            }
            out.list = std::move(read);
        });
    }
    // Checked after the list is in place, and also when the document gave no fallback: a new list
    // may lack the profile that the old fallback names.
    if (!out.fallback.empty() &&
        std::none_of(out.list.begin(), out.list.end(), [&](const Profile& p) { return p.name == out.fallback; })) {
        Guarded(drops, "", false, [&] { RefuseProfiles("profiles", "the fallback \"" + out.fallback + "\" names no profile"); });
        // Reached only when refusals are noted, since a strict read has thrown on the line above.
        // With the fallback "Desk" and a list holding only "Game", the note is added and the
        // fallback becomes empty.
        out.fallback.clear();
    }
}

void ReadAppConfig(const json& document, AppConfig& target, std::vector<std::string>* dropped) {
    if (!document.is_object()) return;

    // The top level is the active profile: a document that makes another profile active starts
    // from that profile's stored content, and its own top-level members apply over it.
    SyncActiveProfile(target);
    // A copy, because ReadProfiles may overwrite the name.
    const std::string wasActive = target.profiles.active;
    if (const json* profiles = FindMember(document, "profiles"); profiles && profiles->is_object()) {
        ReadProfiles(*profiles, target, document, dropped);
        // If Desk was active and the document activates Game with only a mouse block at the top
        // level, Game's content is put in first and the mouse block goes over it, so Game's sticks
        // apply and not Desk's. If the active name stays the same, the live settings remain the
        // base and the entry's content is not copied into them.
        if (target.profiles.active != wasActive) {
            const auto& list = target.profiles.list;
            const auto it = std::find_if(list.begin(), list.end(), [&](const Profile& p) { return p.name == target.profiles.active; });
            if (it != list.end()) PutContent(target, it->content);
        }
    }
    // The top level's settings are read strictly even at start-up: only its bindings are left out
    // one by one.
    ReadContentMembers(document, target, Drops{dropped, "", nullptr, false});

    if (const json* server = FindMember(document, "server"); server && server->is_object()) {
        const std::int64_t port = Members{*server, "server"}.Integer("port", target.serverPort);
        // A port out of range is ignored, not clamped, so 0 or 70000 keeps the current one. The
        // test is made on the 64-bit value, because narrowing first would turn 70000 into 4464.
        if (port >= 1 && port <= 65535) target.serverPort = static_cast<std::uint16_t>(port);
    }

    if (const json* notifications = FindMember(document, "notifications"); notifications && notifications->is_object()) {
        ReadNotifications(*notifications, target.notifications);
    }

    if (const json* gyro = FindMember(document, "gyro"); gyro && gyro->is_object()) {
        // The same gyro object has already given its left and right sides to ReadContentMembers.
        // Calibrations are read apart from them because they belong to no profile.
        MergeGyroCalibrations(MemberOrEmpty(*gyro, "calibrations"), target.gyroCalibrations);
    }

    if (const json* pairing = FindMember(document, "pairing"); pairing && pairing->is_object()) {
        // These three are stored one after another without a guard: if the right side is refused,
        // autoConnect and the left side have already changed.
        target.autoConnect = Members{*pairing, "pairing"}.Bool("autoConnect", target.autoConnect);
        target.leftPairing = PairingConfigFromJson(MemberOrEmpty(*pairing, "left"), target.leftPairing, "pairing.left");
        target.rightPairing = PairingConfigFromJson(MemberOrEmpty(*pairing, "right"), target.rightPairing, "pairing.right");
    }
    // Runs last, when both the list and the live settings have the values this document gives
    // them. A refusal thrown earlier skips it.
    NormalizeProfiles(target);
}

}  // namespace

void AppConfigFromJson(const json& document, AppConfig& target) { ReadAppConfig(document, target, nullptr); }

// Notes are appended, so whatever dropped already holds is kept.
void AppConfigFromJson(const json& document, AppConfig& target, std::vector<std::string>& dropped) {
    ReadAppConfig(document, target, &dropped);
}

}  // namespace joycon::webgui
