#pragma once
// A profile's bindings (docs/profiles-and-bindings.md) resolved once per configuration into typed
// records, so that the report path never reads an action's text: every source's binding in the
// base and in each layer, the chords and the macros.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/action_catalog.h"
#include "config/app_config.h"
#include "config/bindings_json.h"
#include "mapping/compiled_mapping.h"

namespace joycon::webgui {

enum class BoundKind : std::uint8_t { Simple, Combo, Macro, Layer, Profile };

struct BoundAction {
    BoundKind kind = BoundKind::Simple;
    CompiledAction simple{};                           // Simple
    std::array<CompiledAction, kMaxComboKeys> combo{};  // Combo: pressed in order
    std::uint8_t comboCount = 0;
    std::uint16_t index = 0;      // Macro: macro number; Layer: layer number; Profile: profile number
    bool layerToggle = false;     // Layer: toggle instead of while held
    std::int8_t profileStep = 0;  // Profile: +1 next, -1 previous, 0 the numbered one
    std::int64_t turboHalfPeriodNs = 0;  // 0: no turbo
    bool toggle = false;
};

enum class MacroOp : std::uint8_t { Press, Release, Tap, Text, Wait, Wheel, Move };

struct MacroStep {
    MacroOp op = MacroOp::Wait;
    CompiledAction output{};  // Press, Release, Tap
    std::int64_t waitNs = 0;  // Wait
    std::int32_t a = 0;       // Wheel: notches; Move: dx
    std::int32_t b = 0;       // Move: dy
    std::string text;         // Text
};

struct SourceBinding {
    bool defined = false;  // in a layer: the layer names the source
    BoundAction press;
    bool hasHold = false;
    BoundAction hold;
    std::int64_t holdNs = 0;
    bool hasDoubleTap = false;
    BoundAction doubleTap;
    std::int64_t doubleTapNs = 0;

    bool Decides() const { return hasHold || hasDoubleTap; }
};

using SideBindings = std::array<SourceBinding, kSourcesPerSide>;

struct ChordBinding {
    std::array<std::uint8_t, 2> side{};    // SideIndex of each member
    std::array<std::uint8_t, 2> source{};  // source index of each member
    std::int64_t windowNs = 0;
    BoundAction action;
};

struct CompiledBindings {
    std::array<SideBindings, 2> base;
    std::vector<std::array<SideBindings, 2>> layers;
    std::vector<std::string> layerNames;
    std::vector<ChordBinding> chords;
    std::vector<std::vector<MacroStep>> macros;
    // Whether anything waits for a time (holds, double taps, chords, turbo, macros): without, the
    // engine never looks at the clock.
    bool timed = false;
};

// The configuration's top level (the active profile) compiled; base presses come from the mapping
// and the stick settings where a binding does not name one.
CompiledBindings CompileBindings(const AppConfig& config, const std::array<CompiledSide, 2>& mapping);

}  // namespace joycon::webgui
