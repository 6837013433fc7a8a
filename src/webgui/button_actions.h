#pragma once
// Turning the pressed state of a named source (a button or a stick direction) into output.
// Every function here runs with the runtime's state lock held.

#include <string>
#include <string_view>

#include "transport/controller_events.h"
#include "webgui/app_config.h"
#include "webgui/output/output_sink.h"
#include "webgui/side_context.h"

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

// Executes one action id on press or release. Unknown ids and keys that resolve to 0 do nothing.
void PerformAction(IOutputSink& sink, std::string_view sourceId, std::string_view action, bool pressed);

// Records the new state of a source and, only when it changed, performs its action
// ("none" cancels the source's repeat instead).
void ApplySourceState(SideContext& side, IOutputSink& sink, std::string_view name, bool pressed,
                      std::string_view action);

// Releases every pressed source of the side with its current action and returns the stick to
// its centre state. The entries stay, set to released.
void ReleaseSide(SideContext& side, const AppConfig& config, IOutputSink& sink);

}  // namespace joycon::webgui
