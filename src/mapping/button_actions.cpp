/*
 * Builds side-prefixed source ids and finds the action text set for a source, trying the side's
 * button mapping first and the side's stick settings second.
 */
#include "mapping/button_actions.h"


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

}  // namespace

std::string SourceId(JoyConSide side, std::string_view name) {
    std::string id(side == JoyConSide::Left ? "L:" : "R:");
    id.append(name);
    return id;
}

std::string_view LookupAction(const AppConfig& config, JoyConSide side, std::string_view name) {
    const ButtonMapping& mapping = MappingOf(config, side);
    // An entry that exists wins even when its text is "none" or empty, so a stick direction mapped
    // that way does not fall through to the stick setting below.
    if (const auto found = mapping.find(std::string(name)); found != mapping.end()) return found->second;
    const StickConfig& stick = StickOf(config, side);
    if (name == kStickUp) return stick.up;
    if (name == kStickDown) return stick.down;
    if (name == kStickLeft) return stick.left;
    if (name == kStickRight) return stick.right;
    return kNone;
}

}  // namespace joycon::webgui
