#pragma once
// Source ids and the mapping entry a source reads.

#include <string>
#include <string_view>

#include "config/app_config.h"
#include "config/controller_sources.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

// "L:" or "R:" followed by the source name.
std::string SourceId(transport::JoyConSide side, std::string_view name);

// The side's mapping entry for name; for a stick direction without one, the stick setting;
// otherwise "none". The view points into config.
std::string_view LookupAction(const AppConfig& config, transport::JoyConSide side, std::string_view name);

}  // namespace joycon::webgui
