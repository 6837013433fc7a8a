#pragma once
// Turning the pressed state of an output source (a button or a stick direction) into output.
// Every function here runs with the runtime's state lock held; the sink they are given only
// records (the runtime delivers after releasing the lock).

#include <string>
#include <string_view>

#include "config/app_config.h"
#include "mapping/compiled_mapping.h"
#include "mapping/side_context.h"
#include "output/output_sink.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

inline constexpr std::string_view kStickUp = "StickUp";
inline constexpr std::string_view kStickDown = "StickDown";
inline constexpr std::string_view kStickLeft = "StickLeft";
inline constexpr std::string_view kStickRight = "StickRight";

// "L:" or "R:" followed by the source name.
std::string SourceId(transport::JoyConSide side, std::string_view name);

// The side's mapping entry for name; for a stick direction without one, the stick setting;
// otherwise "none". The view points into config.
std::string_view LookupAction(const AppConfig& config, transport::JoyConSide side, std::string_view name);

// Executes one action on press or release. Unknown actions do nothing; "none" does nothing here
// (ApplySourceState turns it into a repeat cancel).
void PerformAction(IOutputSink& sink, std::string_view sourceId, const CompiledAction& action, bool pressed);

// Records the new state of a source and, only when it changed, performs its action
// ("none" cancels the source's repeat instead).
void ApplySourceState(SideContext& side, IOutputSink& sink, std::size_t source, bool pressed,
                      const CompiledAction& action);

// Releases every pressed source of the side with its current action and returns the stick to
// its centre state.
void ReleaseSide(SideContext& side, const CompiledSide& compiled, IOutputSink& sink);

}  // namespace joycon::webgui
