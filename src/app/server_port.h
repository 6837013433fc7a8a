#pragma once
// Which port the web server listens on.

#include <cstdint>

#include "app/command_line.h"
#include "config/app_config.h"

namespace joycon::app {

inline constexpr std::uint16_t kStandardServerPort = webgui::kDefaultServerPort;

// The configured port, with 0 standing for the standard one.
std::uint16_t ConfiguredServerPort(std::uint16_t configPort);

// The first start: --port when given (0 included), else 0 (system's choice) when embedded,
// else the configured port.
std::uint16_t FirstServerPort(const CommandLineOptions& options, std::uint16_t configPort);

}  // namespace joycon::app
