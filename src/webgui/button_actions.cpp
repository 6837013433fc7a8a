/*
 * Turns presses and releases of named sources into mouse, wheel and key output. ApplySourceState
 * filters out unchanged states and hands real changes to Deliver, which either cancels a repeat or
 * calls PerformAction. ReleaseSide takes the same path for whatever is still held. The
 * pressedSources map of a side is the shared record of what is down, and the source id ties a key
 * and its repeat to the source that caused it.
 */
#include "webgui/button_actions.h"

#include "webgui/key_names.h"

namespace joycon::webgui {
namespace {

using transport::JoyConSide;

constexpr std::string_view kNone = "none";

const ButtonMapping& MappingOf(const AppConfig& config, JoyConSide side) {
    return side == JoyConSide::Left ? config.leftMapping : config.rightMapping;
}

const StickConfig& StickOf(const AppConfig& config, JoyConSide side) {
    return side == JoyConSide::Left ? config.leftStick : config.rightStick;
}

// "none" cancels the source's repeat instead of acting.
void Deliver(IOutputSink& sink, JoyConSide side, std::string_view name, std::string_view action, bool pressed) {
    const std::string sourceId = SourceId(side, name);
    if (action == kNone) {
        sink.CancelRepeat(sourceId);
    } else {
        PerformAction(sink, sourceId, action, pressed);
    }
}

}  // namespace

std::string SourceId(JoyConSide side, std::string_view name) {
    std::string id(side == JoyConSide::Left ? "L:" : "R:");
    id.append(name);
    return id;
}

std::string_view LookupAction(const AppConfig& config, JoyConSide side, std::string_view name) {
    const ButtonMapping& mapping = MappingOf(config, side);
    if (const auto found = mapping.find(std::string(name)); found != mapping.end()) return found->second;
    const StickConfig& stick = StickOf(config, side);
    if (name == kStickUp) return stick.up;
    if (name == kStickDown) return stick.down;
    if (name == kStickLeft) return stick.left;
    if (name == kStickRight) return stick.right;
    return kNone;
}

// Mouse and wheel ids are matched first; anything else is tried as a key action.
void PerformAction(IOutputSink& sink, std::string_view sourceId, std::string_view action, bool pressed) {
    if (action == "mouse_left") return sink.MouseButton(0, pressed);
    if (action == "mouse_right") return sink.MouseButton(1, pressed);
    if (action == "mouse_middle") return sink.MouseButton(2, pressed);
    if (action == "mouse_wheel_up") {
        // 120 is one wheel notch in Windows units. The release is swallowed, so a press and
        // release scroll once.
        if (pressed) sink.Wheel(120);
        return;
    }
    if (action == "mouse_wheel_down") {
        if (pressed) sink.Wheel(-120);
        return;
    }
    const std::uint16_t key = ActionVirtualKey(action);
    if (key == 0) return;
    // Modifiers do not repeat on a physical keyboard either.
    const bool modifier = key >= kVirtualKeyShift && key <= kVirtualKeyAlt;
    sink.Key(sourceId, key, pressed, pressed && !modifier);
}

void ApplySourceState(SideContext& side, IOutputSink& sink, std::string_view name, bool pressed,
                      std::string_view action) {
    auto entry = side.pressedSources.find(name);
    // A source seen for the first time starts as released, so an initial "not pressed" produces no
    // output while an initial press does.
    if (entry == side.pressedSources.end()) entry = side.pressedSources.emplace(std::string(name), false).first;
    if (entry->second == pressed) return;
    entry->second = pressed;
    Deliver(sink, side.side, name, action, pressed);
}

void ReleaseSide(SideContext& side, const AppConfig& config, IOutputSink& sink) {
    for (auto& [name, pressed] : side.pressedSources) {
        if (!pressed) continue;
        // The action is looked up now, so this release matches the earlier press only while the
        // configuration still gives the same action.
        Deliver(sink, side.side, name, LookupAction(config, side.side, name), false);
        pressed = false;
    }
    side.fourWayDirection = -1;
    side.eightWaySector = -1;
    side.diagonalMode = false;
}

}  // namespace joycon::webgui
