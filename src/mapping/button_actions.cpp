#include "mapping/button_actions.h"

#include <algorithm>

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

void Deliver(IOutputSink& sink, SideContext& side, std::size_t source, const CompiledAction& action, bool pressed) {
    const std::string_view sourceId = SourceIdOf(side.side, source);
    if (action.kind == ActionKind::GyroHold) {
        side.gyroHolds = std::max(0, side.gyroHolds + (pressed ? 1 : -1));
    } else if (action.kind == ActionKind::GyroToggle) {
        if (pressed) side.gyroToggled = !side.gyroToggled;
    } else if (action.kind == ActionKind::None) {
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

void PerformAction(IOutputSink& sink, std::string_view sourceId, const CompiledAction& action, bool pressed) {
    switch (action.kind) {
        case ActionKind::MouseButton: return sink.MouseButton(action.button, pressed);
        case ActionKind::Wheel:
            if (pressed) sink.Wheel(action.wheelDelta);
            return;
        case ActionKind::Key: return sink.Key(sourceId, action.key, pressed, pressed && action.repeats);
        case ActionKind::None:
        case ActionKind::Unknown:
        case ActionKind::GyroHold:  // switch the gyro mouse, which ApplySourceState handles
        case ActionKind::GyroToggle: return;
    }
}

void ApplySourceState(SideContext& side, IOutputSink& sink, std::size_t source, bool pressed,
                      const CompiledAction& action) {
    if (source >= side.pressedSources.size() || side.pressedSources[source] == pressed) return;
    side.pressedSources[source] = pressed;
    Deliver(sink, side, source, action, pressed);
}

void ReleaseSide(SideContext& side, const CompiledSide& compiled, IOutputSink& sink) {
    for (std::size_t source = 0; source < side.pressedSources.size(); ++source) {
        if (!side.pressedSources[source]) continue;
        Deliver(sink, side, source, compiled.actions[source], false);
        side.pressedSources[source] = false;
    }
    side.fourWayDirection = -1;
    side.eightWaySector = -1;
    side.diagonalMode = false;
}

}  // namespace joycon::webgui
