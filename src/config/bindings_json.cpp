/*
 * Reads a bindings document and rebuilds it from scratch in canonical form, copying only the
 * members it knows. ReadBindings walks sides, chords and layers; SideBindings handles each source,
 * Binding its triggers, and Action and MacroStep what a trigger does. Problems are thrown as
 * ConfigError with the path built up on the way down. The dropped pointer selects the mode: null
 * lets the first refusal escape, otherwise the nearest enclosing Kept records it and reading goes
 * on with the next item.
 */
#include "config/bindings_json.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/config_error.h"
#include "config/controller_sources.h"

namespace joycon::webgui {
namespace {

using nlohmann::json;

// Throws a ConfigError, which is a json::exception, so Kept catches it together with the library's
// own errors.
[[noreturn]] void Refuse(const std::string& where, const std::string& what) { throw ConfigError(where + ": " + what); }

// Used for counts and lengths outside their limits, as opposed to wrong types or names. Callers
// see the same ConfigError either way.
[[noreturn]] void TooMany(const std::string& where, const std::string& what) { throw ConfigError(where + ": " + what); }

// Where a start-up read notes what it leaves out; null: the first refusal is thrown.
using Dropped = std::vector<std::string>*;

// Runs read; with somewhere to note it, a refusal is noted there instead of thrown, and whatever
// read had not yet stored stays out.
template <typename Read>
void Kept(Dropped dropped, Read&& read) {
    // Kept calls nest: a refusal stops at the innermost one, so a bad trigger costs that trigger
    // and not its whole side. Each read must therefore store its result as its last step, or a
    // half-read item would remain. Exceptions other than json::exception, such as a failed
    // allocation, still pass through.
    if (!dropped) {
        read();
        return;
    }
    try {
        read();
    } catch (const json::exception& refusal) {
        dropped->push_back(RefusalText(refusal));
    }
}

// The pointer refers into object, so it lasts only while object is unchanged. A member that is
// present but null gives a non-null pointer, and the readers then refuse it as a wrong type
// instead of treating it as absent.
const json* Member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Fractions are cut towards zero and values out of range are moved to the nearest limit, not
// refused. With limits 50 and 5000, 199.9 becomes 199 and 9000 becomes 5000.
std::int64_t Whole(const json& value, const std::string& where, std::int64_t low, std::int64_t high) {
    if (!value.is_number()) RefuseMember(where, "a number", value);
    const double d = value.get<double>();
    if (!std::isfinite(d)) Refuse(where, "must be a number");
    // Clamping while still a double matters: converting a double that does not fit std::int64_t is
    // undefined.
    return static_cast<std::int64_t>(std::clamp(std::trunc(d), static_cast<double>(low), static_cast<double>(high)));
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string()) RefuseMember(where, "text", value);
    return value.get<std::string>();
}

// The members that make an object an action. Action requires exactly one of them and
// IsActionObject looks for any, so a new form has to be added here as well as read in Action.
// Companions such as mode, turbo and toggle do not belong in the list.
constexpr const char* kActionKeys[] = {"id", "combo", "macro", "layer", "profile", "profileStep"};

json OutputId(const json& value, const std::string& where) {
    return Text(value, where);  // an unknown id does nothing, as in the mapping
}

// A step's single member is both its kind and its value, as in {"tap": "key_e"}. Requiring size 1
// also makes it valid to dereference begin() below.
json MacroStep(const json& step, const std::string& where) {
    if (!step.is_object() || step.size() != 1) Refuse(where, "a step is an object with one member");
    const auto first = step.begin();
    const std::string key = first.key();
    const json& value = first.value();
    if (key == "press" || key == "release" || key == "tap") return {{key, OutputId(value, where + "." + key)}};
    if (key == "text") {
        const std::string text = Text(value, where + ".text");
        // Counts bytes. Since the loop below accepts ASCII only, bytes and characters are the same
        // number for any text that passes.
        if (text.size() > kMaxMacroText) TooMany(where + ".text", "at most 256 characters");
        for (const char c : text) {
            // Works whether char is signed or not: a byte above 0x7F is either negative, and so
            // below 0x20, or greater than 0x7E.
            if ((c < 0x20 || c > 0x7E) && c != '\n' && c != '\t') {
                Refuse(where + ".text", "only printable ASCII characters, new lines and tabs can be typed");
            }
        }
        return {{"text", text}};
    }
    if (key == "waitMs") return {{"waitMs", Whole(value, where + ".waitMs", 0, 10000)}};
    if (key == "wheel") return {{"wheel", Whole(value, where + ".wheel", -20, 20)}};
    if (key == "move") {
        if (!value.is_array() || value.size() != 2) Refuse(where + ".move", "must be [dx, dy]");
        return {{"move", {Whole(value[0], where + ".move", -2000, 2000), Whole(value[1], where + ".move", -2000, 2000)}}};
    }
    Refuse(where, "\"" + key + "\" is not a macro step (press, release, tap, text, waitMs, wheel, move)");
}

// Returns either a plain id string or an object with one form and its options. A string is passed
// through without a catalogue lookup. Unknown extra members of an object are ignored, because out
// is built up from nothing.
json Action(const json& value, const std::string& where) {
    if (value.is_string()) return value;
    if (!value.is_object()) RefuseMember(where, "an action id or an action object", value);
    int forms = 0;
    // Two forms, such as id with macro, count 2 and are refused; an object with only a mode counts
    // 0 and is refused as well.
    for (const char* key : kActionKeys) forms += value.contains(key) ? 1 : 0;
    if (forms != 1) Refuse(where, "an action object has exactly one of id, combo, macro, layer, profile, profileStep");

    json out = json::object();
    if (const json* id = Member(value, "id")) out["id"] = OutputId(*id, where + ".id");
    if (const json* combo = Member(value, "combo")) {
        if (!combo->is_array()) Refuse(where + ".combo", "must be a list of action ids");
        if (combo->size() < 2 || combo->size() > kMaxComboKeys) TooMany(where + ".combo", "takes 2 to 6 keys or buttons");
        json keys = json::array();
        for (const json& key : *combo) keys.push_back(OutputId(key, where + ".combo"));
        out["combo"] = std::move(keys);
    }
    if (const json* macro = Member(value, "macro")) {
        if (!macro->is_array()) Refuse(where + ".macro", "must be a list of steps");
        if (macro->size() > kMaxMacroSteps) TooMany(where + ".macro", "at most 64 steps");
        json steps = json::array();
        for (std::size_t i = 0; i < macro->size(); ++i) {
            steps.push_back(MacroStep((*macro)[i], where + ".macro[" + std::to_string(i) + "]"));
        }
        out["macro"] = std::move(steps);
    }
    if (const json* layer = Member(value, "layer")) {
        // Only the type is checked; the name is not looked up among the document's layers.
        out["layer"] = Text(*layer, where + ".layer");
        // The mode is written out even when the input omits it, so a canonical layer action always
        // carries one.
        std::string mode = "hold";
        if (const json* m = Member(value, "mode")) mode = Text(*m, where + ".mode");
        if (mode != "hold" && mode != "toggle") Refuse(where + ".mode", "must be \"hold\" or \"toggle\"");
        out["mode"] = mode;
    }
    if (const json* profile = Member(value, "profile")) out["profile"] = Text(*profile, where + ".profile");
    if (const json* step = Member(value, "profileStep")) {
        const std::string text = Text(*step, where + ".profileStep");
        if (text != "next" && text != "previous") Refuse(where + ".profileStep", "must be \"next\" or \"previous\"");
        out["profileStep"] = text;
    }
    // Turbo and toggle are read only for an id or a combo; next to any other form they are left
    // out without a refusal.
    if (out.contains("id") || out.contains("combo")) {
        if (const json* turbo = Member(value, "turbo")) {
            // A rate of 0 means no turbo and is not stored, and negative rates clamp to 0. So
            // {"id": "key_e", "turbo": 0} leaves only the id in out and collapses to "key_e".
            const std::int64_t rate = Whole(*turbo, where + ".turbo", 0, 30);
            if (rate > 0) out["turbo"] = rate;
        }
        if (const json* toggle = Member(value, "toggle")) {
            if (!toggle->is_boolean()) Refuse(where + ".toggle", "must be true or false");
            if (toggle->get<bool>()) out["toggle"] = true;
        }
        // A bare id is written as the id itself.
        if (out.size() == 1 && out.contains("id")) return out["id"];
    }
    return out;
}

bool IsActionObject(const json& value) {
    if (!value.is_object()) return false;
    for (const char* key : kActionKeys) {
        if (value.contains(key)) return true;
    }
    return false;
}

// Binding asks this first, so an object that has both a trigger and an action member is read as a
// binding, and the action member is ignored.
bool IsBindingObject(const json& value) {
    return value.is_object() && (value.contains("press") || value.contains("hold") || value.contains("doubleTap"));
}

// A trigger goes with its time; null when every trigger was left out.
json Binding(const json& value, const std::string& where, bool inLayer, Dropped dropped) {
    json out = json::object();
    // The short form: "key_e" becomes {"press": "key_e"}. It has no Kept of its own, so a refusal
    // here reaches the one in SideBindings and drops the whole binding.
    if (!IsBindingObject(value)) {
        // Only objects are refused here, an empty one included. A number or list goes on to
        // Action, whose message names what was found.
        if (value.is_object() && !IsActionObject(value)) {
            Refuse(where, "a binding has press, hold or doubleTap, or is an action");
        }
        out["press"] = Action(value, where);
        return out;
    }
    // The right side of an assignment is evaluated before out["press"] creates the member, so a
    // refused action leaves no null entry behind. The out.empty() test below depends on that.
    if (const json* press = Member(value, "press")) Kept(dropped, [&] { out["press"] = Action(*press, where + ".press"); });
    if (const json* hold = Member(value, "hold")) {
        Kept(dropped, [&] {
            // The action is read into a local before the time is stored. If it is refused, out
            // gets neither hold nor holdMs; if the time cannot be read, the action is not stored
            // either.
            json action = Action(*hold, where + ".hold");
            const json* ms = Member(value, "holdMs");
            out["holdMs"] = ms ? Whole(*ms, where + ".holdMs", 50, 5000) : kDefaultHoldMs;
            out["hold"] = std::move(action);
        });
    }
    if (const json* twice = Member(value, "doubleTap")) {
        Kept(dropped, [&] {
            json action = Action(*twice, where + ".doubleTap");
            const json* ms = Member(value, "doubleTapMs");
            out["doubleTapMs"] = ms ? Whole(*ms, where + ".doubleTapMs", 50, 2000) : kDefaultDoubleTapMs;
            out["doubleTap"] = std::move(action);
        });
    }
    // Reached with nothing stored only when refusals are being noted, since otherwise the first
    // one has already been thrown. SideBindings skips the null.
    if (out.empty()) return nullptr;
    // Within a layer, {"hold": "key_e"} becomes press "none", hold "key_e" and holdMs 200. The
    // same filling happens when a layer's press was refused and noted. Outside layers the press
    // member stays absent.
    if (inLayer && !out.contains("press")) out["press"] = "none";
    return out;
}

json SideBindings(const json& value, transport::JoyConSide side, const std::string& where, bool inLayer, Dropped dropped) {
    if (!value.is_object()) Refuse(where, "must be an object of sources");
    json out = json::object();
    for (const auto& item : value.items()) {
        const std::string& source = item.key();  // a lambda cannot capture a structured binding in clang 14
        const json& binding = item.value();
        // Each source is guarded separately, so an unknown name or bad binding leaves the other
        // sources of the side in place.
        Kept(dropped, [&] {
            if (!SourceIndexOf(side, source)) {
                Refuse(where, "\"" + source + "\" is not a source of the " +
                                  (side == transport::JoyConSide::Left ? "left" : "right") + " controller");
            }
            json read = Binding(binding, where + "." + source, inLayer, dropped);
            if (!read.is_null()) out[source] = std::move(read);
        });
    }
    return out;
}

bool IsSourceId(const std::string& id) {
    // The length test comes first so that id[1] exists; at least one character must follow the
    // colon. "L:ZL" passes as side L with the name "ZL".
    if (id.size() < 3 || id[1] != ':' || (id[0] != 'L' && id[0] != 'R')) return false;
    const auto side = id[0] == 'L' ? transport::JoyConSide::Left : transport::JoyConSide::Right;
    return SourceIndexOf(side, std::string_view(id).substr(2)).has_value();
}

// A chord is kept or refused as a whole: nothing inside it is guarded by Kept, so a bad source or
// action rejects the entry.
json Chord(const json& value, const std::string& where) {
    if (!value.is_object()) Refuse(where, "a chord is an object");
    const json* sources = Member(value, "sources");
    if (!sources || !sources->is_array() || sources->size() != 2) Refuse(where + ".sources", "must name two sources");
    json names = json::array();
    for (const json& s : *sources) {
        const std::string id = Text(s, where + ".sources");
        if (!IsSourceId(id)) Refuse(where + ".sources", "\"" + id + "\" is not a source (\"L:ZL\", \"R:A\", ...)");
        names.push_back(id);
    }
    // Compares the full ids including the side, so "L:SL" with "R:SL" is a valid pair while "L:SL"
    // twice is not.
    if (names[0] == names[1]) Refuse(where + ".sources", "must name two different sources");
    const json* action = Member(value, "action");
    if (!action) Refuse(where, "a chord needs an action");
    const json* ms = Member(value, "windowMs");
    return {{"action", Action(*action, where + ".action")},
            {"sources", names},
            {"windowMs", ms ? Whole(*ms, where + ".windowMs", 10, 500) : kDefaultChordWindowMs}};
}

json ReadBindings(const json& value, Dropped dropped) {
    // Stands outside any Kept, so it throws in both modes.
    if (!value.is_object()) Refuse("bindings", "must be an object");
    json out = EmptyBindings();
    if (const json* left = Member(value, "left")) {
        Kept(dropped, [&] {
            out["left"] = SideBindings(*left, transport::JoyConSide::Left, "bindings.left", false, dropped);
        });
    }
    if (const json* right = Member(value, "right")) {
        Kept(dropped, [&] {
            out["right"] = SideBindings(*right, transport::JoyConSide::Right, "bindings.right", false, dropped);
        });
    }
    if (const json* chords = Member(value, "chords")) {
        Kept(dropped, [&] {
            if (!chords->is_array()) Refuse("bindings.chords", "must be a list");
            // When refusals are thrown, the raw count decides before any entry is read. When they
            // are noted, the check after Chord counts stored chords instead: of 17 entries with
            // one malformed, the other 16 are kept.
            if (!dropped && chords->size() > kMaxChords) TooMany("bindings.chords", "at most 16 chords");
            for (std::size_t i = 0; i < chords->size(); ++i) {
                Kept(dropped, [&] {
                    // The index is the position in the input list, so messages point at the entry
                    // as written even after earlier ones were left out.
                    const std::string where = "bindings.chords[" + std::to_string(i) + "]";
                    json chord = Chord((*chords)[i], where);
                    // Past the limit only when read leniently: the chords left out do not count.
                    if (out["chords"].size() == kMaxChords) TooMany(where, "at most 16 chords");
                    out["chords"].push_back(std::move(chord));
                });
            }
        });
    }
    if (const json* layers = Member(value, "layers")) {
        Kept(dropped, [&] {
            if (!layers->is_array()) Refuse("bindings.layers", "must be a list");
            if (!dropped && layers->size() > kMaxLayers) TooMany("bindings.layers", "at most 8 layers");
            std::set<std::string> names;
            for (std::size_t i = 0; i < layers->size(); ++i) {
                Kept(dropped, [&] {
                    const std::string where = "bindings.layers[" + std::to_string(i) + "]";
                    const json& layer = (*layers)[i];
                    if (!layer.is_object()) Refuse(where, "a layer is an object");
                    const json* name = Member(layer, "name");
                    // A missing name is treated as an empty one, so both get the same refusal
                    // below.
                    const std::string text = name ? Text(*name, where + ".name") : std::string();
                    if (text.empty()) Refuse(where + ".name", "a layer needs a name");
                    if (names.count(text) != 0) Refuse(where + ".name", "\"" + text + "\" names two layers");
                    if (out["layers"].size() == kMaxLayers) TooMany(where, "at most 8 layers");
                    // Recorded only after the checks have passed, so of two layers with one name
                    // the first stays and the later one is refused.
                    names.insert(text);
                    // Both sides start as empty objects. A side that is absent, or refused and
                    // noted, leaves the layer in the list with that side empty.
                    json entry = {{"name", text}, {"left", json::object()}, {"right", json::object()}};
                    if (const json* l = Member(layer, "left")) {
                        Kept(dropped, [&] {
                            entry["left"] = SideBindings(*l, transport::JoyConSide::Left, where + ".left", true, dropped);
                        });
                    }
                    if (const json* r = Member(layer, "right")) {
                        Kept(dropped, [&] {
                            entry["right"] = SideBindings(*r, transport::JoyConSide::Right, where + ".right", true, dropped);
                        });
                    }
                    out["layers"].push_back(std::move(entry));
                });
            }
        });
    }
    return out;
}

}  // namespace

json BindingsFromJson(const json& value) { return ReadBindings(value, nullptr); }

json BindingsFromJson(const json& value, std::vector<std::string>& dropped) { return ReadBindings(value, &dropped); }

std::string RefusalText(const json::exception& refusal) {
    const std::string text = refusal.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Messages from ConfigError carry no such tag and are returned whole; for the others the 2
    // skips the bracket and the space.
    const auto tagEnd = text.rfind("[json.exception.", 0) == 0 ? text.find("] ") : std::string::npos;
    return tagEnd == std::string::npos ? text : text.substr(tagEnd + 2);
}

}  // namespace joycon::webgui
