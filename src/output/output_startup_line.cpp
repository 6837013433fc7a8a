/*
 * Formats the start-up text for a backend's name and detail.
 */
#include "output/output_backend.h"

namespace joycon::webgui {

std::string OutputStartupLine(std::string_view name, std::string_view detail) {
    std::string line = "Output: " + std::string(name) + " (" + std::string(detail) + ")";
    // Must match the name DiscardingOutputBackend returns, or the explanation is lost.
    if (name == "none") line += ": controller input does not reach the keyboard and mouse";
    return line;
}

}  // namespace joycon::webgui
