/*
 * Turns one side's configured action texts into typed actions and supplies the id that belongs to
 * each slot. Both tables use the same index: buttons in table order from 0, stick directions from
 * kMaxButtonSources on. The ids are built on first use and only read afterwards, while compiling
 * keeps no state between calls.
 */
#include "mapping/compiled_mapping.h"

#include <string>

#include "mapping/button_actions.h"
#include "mapping/input_report.h"

namespace joycon::webgui {
namespace {

using transport::JoyConSide;

// Built once: the ids handed to the sink must outlive every queued output.
struct SourceIds {
    std::array<std::array<std::string, kSourcesPerSide>, 2> ids;
    SourceIds() {
        for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right}) {
            auto& table = ids[transport::SideIndex(side)];
            const auto buttons = ButtonsOf(side);
            for (std::size_t i = 0; i < buttons.size(); ++i) table[i] = SourceId(side, buttons[i].name);
            for (std::size_t d = 0; d < 4; ++d) table[kMaxButtonSources + d] = SourceId(side, kStickNames[d]);
        }
    }
};

const SourceIds& TheSourceIds() {
    // Initialised once even when threads race here, and const afterwards, so views into its
    // strings stay valid until program exit.
    static const SourceIds ids;
    return ids;
}

}  // namespace

std::string_view SourceIdOf(JoyConSide side, std::size_t index) {
    if (index >= kSourcesPerSide) return {};
    return TheSourceIds().ids[transport::SideIndex(side)][index];
}

CompiledSide CompileSide(const AppConfig& config, JoyConSide side) {
    CompiledSide compiled;
    const auto buttons = ButtonsOf(side);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        compiled.actions[i] = CompileAction(LookupAction(config, side, buttons[i].name));
    }
    const StickConfig& stick = side == JoyConSide::Left ? config.leftStick : config.rightStick;
    // This order has to match kStickNames, since slot kMaxButtonSources + d takes its id from
    // there.
    const std::string* directions[] = {&stick.up, &stick.down, &stick.left, &stick.right};
    for (std::size_t d = 0; d < 4; ++d) compiled.actions[kMaxButtonSources + d] = CompileAction(*directions[d]);
    return compiled;
}

}  // namespace joycon::webgui
