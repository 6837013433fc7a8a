/*
 * Turns a configuration's JSON bindings into typed records. Base sources start from the compiled
 * mapping and are overlaid with their JSON bindings; layers and chords follow, and the timed flag
 * comes last because it depends on all of them. One Compiler serves the whole run and appends
 * macros to the output as actions mention them, so macro numbers follow the order of compilation.
 * Names that cannot be found give an Unknown action or are skipped, and compiling goes on.
 */
#include "mapping/compiled_bindings.h"

#include <algorithm>

namespace joycon::webgui {
namespace {

using nlohmann::json;
using transport::JoyConSide;

constexpr std::int64_t kNsPerMs = 1'000'000;

class Compiler {
public:
    Compiler(const AppConfig& config, CompiledBindings& out) : config_(config), out_(out) {
        // Names are collected before any action is compiled, so an action may refer to a layer
        // further down the list. A layer without a name still takes a slot, which keeps positions
        // here equal to positions in out.layers.
        for (const json& layer : config.bindings.value("layers", json::array())) {
            out_.layerNames.push_back(layer.value("name", ""));
        }
    }

    // A plain string is the short form of an object with only "id". In an object the first key
    // found in the order of the branches below decides the kind, while turbo and toggle are read
    // for every kind.
    BoundAction Action(const json& value) {
        BoundAction action;
        if (value.is_string()) {
            action.simple = CompileAction(value.get<std::string>());
            return action;
        }
        if (!value.is_object()) {
            action.simple = {ActionKind::Unknown};
            return action;
        }
        // Turbo counts full press-and-release cycles per second: 10 gives 500 ms / 10 = 50 ms down
        // and 50 ms up. Zero or less keeps the half period at 0, which means no turbo, and avoids
        // dividing by zero.
        if (const auto turbo = value.value("turbo", 0); turbo > 0) action.turboHalfPeriodNs = 500 * kNsPerMs / turbo;
        action.toggle = value.value("toggle", false);
        if (value.contains("id")) {
            action.simple = CompileAction(value["id"].get<std::string>());
        } else if (value.contains("combo")) {
            action.kind = BoundKind::Combo;
            for (const json& key : value["combo"]) {
                // Keys past the array's capacity are dropped, so the index stays in bounds.
                if (action.comboCount == action.combo.size()) break;
                action.combo[action.comboCount++] = CompileAction(key.get<std::string>());
            }
        } else if (value.contains("macro")) {
            action.kind = BoundKind::Macro;
            // Macro compiles steps only and adds no macros of its own, so the size read here is
            // the position the new one lands in.
            action.index = static_cast<std::uint16_t>(out_.macros.size());
            out_.macros.push_back(Macro(value["macro"]));
        } else if (value.contains("layer")) {
            const auto& names = out_.layerNames;
            const auto it = std::find(names.begin(), names.end(), value["layer"].get<std::string>());
            if (it == names.end()) {
                action.simple = {ActionKind::Unknown};  // a layer that is not there: does nothing
            } else {
                action.kind = BoundKind::Layer;
                action.index = static_cast<std::uint16_t>(it - names.begin());
                action.layerToggle = value.value("mode", "hold") == "toggle";
            }
        } else if (value.contains("profileStep")) {
            action.kind = BoundKind::Profile;
            // Anything other than "previous" steps forward. The step is never 0 here, since 0
            // means the numbered profile.
            action.profileStep = value["profileStep"] == "previous" ? -1 : 1;
        } else if (value.contains("profile")) {
            const auto& list = config_.profiles.list;
            const std::string name = value["profile"].get<std::string>();
            const auto it = std::find_if(list.begin(), list.end(), [&](const Profile& p) { return p.name == name; });
            if (it == list.end()) {
                action.simple = {ActionKind::Unknown};
            } else {
                action.kind = BoundKind::Profile;
                // The number is a position in this configuration's profile list, so it stops
                // matching if the list is reordered without compiling again.
                action.index = static_cast<std::uint16_t>(it - list.begin());
            }
        }
        return action;
    }

    SourceBinding Binding(const json& value, const CompiledAction& mapped) {
        SourceBinding binding;
        binding.defined = true;
        // A binding that only adds a hold or double tap keeps the mapped press in the base. Layers
        // pass a None action as mapped, so there the press does nothing unless it is named.
        if (const auto it = value.find("press"); it != value.end()) binding.press = Action(*it);
        else binding.press.simple = mapped;
        if (const auto it = value.find("hold"); it != value.end()) {
            binding.hasHold = true;
            binding.hold = Action(*it);
            binding.holdNs = value.value("holdMs", kDefaultHoldMs) * kNsPerMs;
        }
        if (const auto it = value.find("doubleTap"); it != value.end()) {
            binding.hasDoubleTap = true;
            binding.doubleTap = Action(*it);
            binding.doubleTapNs = value.value("doubleTapMs", kDefaultDoubleTapMs) * kNsPerMs;
        }
        return binding;
    }

    void Side(const json& sources, JoyConSide side, SideBindings& out, const CompiledSide* mapped) {
        if (!sources.is_object()) return;
        for (const auto& [name, value] : sources.items()) {
            const auto index = SourceIndexOf(side, name);
            // Unknown source names are skipped. In a layer, sources not reached here keep defined
            // false, which tells them apart from a source the layer deliberately binds to nothing.
            if (!index) continue;
            const CompiledAction none{ActionKind::None};
            out[*index] = Binding(value, mapped ? mapped->actions[*index] : none);
        }
    }

private:
    std::vector<MacroStep> Macro(const json& steps) {
        std::vector<MacroStep> out;
        for (const json& step : steps) {
            // Only the first key of a step counts, and the JSON library keeps keys sorted: a step
            // with both "waitMs" and "press" is read as a press. An empty step is dropped.
            const auto first = step.begin();
            if (first == step.end()) continue;
            const std::string key = first.key();
            const json& v = first.value();
            MacroStep s;
            if (key == "press" || key == "release" || key == "tap") {
                s.op = key == "press" ? MacroOp::Press : key == "release" ? MacroOp::Release : MacroOp::Tap;
                s.output = CompileAction(v.get<std::string>());
            } else if (key == "text") {
                s.op = MacroOp::Text;
                s.text = v.get<std::string>();
            } else if (key == "waitMs") {
                s.op = MacroOp::Wait;
                s.waitNs = v.get<std::int64_t>() * kNsPerMs;
            } else if (key == "wheel") {
                s.op = MacroOp::Wheel;
                s.a = v.get<std::int32_t>();
            } else if (key == "move") {
                s.op = MacroOp::Move;
                s.a = v[0].get<std::int32_t>();
                s.b = v[1].get<std::int32_t>();
            } else {
                // Skips the push_back below; otherwise an unknown key would leave a default step,
                // a Wait of 0 ns.
                continue;
            }
            out.push_back(std::move(s));
        }
        return out;
    }

    const AppConfig& config_;
    CompiledBindings& out_;
};

}  // namespace

CompiledBindings CompileBindings(const AppConfig& config, const std::array<CompiledSide, 2>& mapping) {
    CompiledBindings out;
    Compiler compiler(config, out);
    const json& bindings = config.bindings;
    for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right}) {
        const std::size_t s = transport::SideIndex(side);
        SideBindings& base = out.base[s];
        // Sources the JSON does not name keep this press. For named ones Side replaces the whole
        // record, which is why it is given the mapping again.
        for (std::size_t i = 0; i < kSourcesPerSide; ++i) base[i].press.simple = mapping[s].actions[i];
        compiler.Side(bindings.value(side == JoyConSide::Left ? "left" : "right", json::object()), side, base, &mapping[s]);
        for (SourceBinding& binding : base) binding.defined = true;
    }
    for (const json& layer : bindings.value("layers", json::array())) {
        // The reference stays valid through both Side calls, since they add macros but no layers.
        auto& sides = out.layers.emplace_back();
        compiler.Side(layer.value("left", json::object()), JoyConSide::Left, sides[0], nullptr);
        compiler.Side(layer.value("right", json::object()), JoyConSide::Right, sides[1], nullptr);
    }
    for (const json& chord : bindings.value("chords", json::array())) {
        ChordBinding compiled;
        bool known = true;
        for (std::size_t m = 0; m < 2; ++m) {
            const std::string id = chord["sources"][m].get<std::string>();
            const JoyConSide side = id[0] == 'L' ? JoyConSide::Left : JoyConSide::Right;
            // Drops the two-character prefix: "L:abc" is looked up as "abc" on the left side.
            const auto index = SourceIndexOf(side, std::string_view(id).substr(2));
            known = known && index.has_value();
            compiled.side[m] = static_cast<std::uint8_t>(transport::SideIndex(side));
            // The 0 is only a filler for an unknown source; known is false then and the chord is
            // dropped below.
            compiled.source[m] = static_cast<std::uint8_t>(index.value_or(0));
        }
        if (!known) continue;
        compiled.windowNs = chord.value("windowMs", kDefaultChordWindowMs) * kNsPerMs;
        // Compiled only once both members are known, so a dropped chord leaves no unused macro
        // behind.
        compiled.action = compiler.Action(chord["action"]);
        out.chords.push_back(compiled);
    }
    const auto timedAction = [](const BoundAction& a) { return a.turboHalfPeriodNs > 0; };
    const auto timedBinding = [&](const SourceBinding& b) {
        return b.Decides() || timedAction(b.press) || timedAction(b.hold) || timedAction(b.doubleTap);
    };
    // Every macro lands in out.macros wherever its action came from, and any chord needs its
    // window timed. The scans below therefore look only for holds, double taps and turbo.
    out.timed = !out.chords.empty() || !out.macros.empty();
    for (const auto& side : out.base) out.timed = out.timed || std::any_of(side.begin(), side.end(), timedBinding);
    for (const auto& layer : out.layers) {
        for (const auto& side : layer) out.timed = out.timed || std::any_of(side.begin(), side.end(), timedBinding);
    }
    return out;
}

}  // namespace joycon::webgui
