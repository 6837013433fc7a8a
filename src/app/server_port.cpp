/*
 * Settles the port to listen on from the command line and the config.
 */
#include "app/server_port.h"

namespace joycon::app {

std::uint16_t ConfiguredServerPort(std::uint16_t configPort) {
    return configPort == 0 ? kStandardServerPort : configPort;
}

std::uint16_t FirstServerPort(const CommandLineOptions& options, std::uint16_t configPort) {
    // Returned as given: --port 0 stays 0, unlike a configured 0.
    if (options.portGiven) return options.port;
    if (options.embedded) return 0;
    return ConfiguredServerPort(configPort);
}

}  // namespace joycon::app
