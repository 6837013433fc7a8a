#pragma once

#include <cstdint>
#include <string>

namespace joycon::app {

// Creates or truncates the file and writes the port as bare decimal digits (no newline).
// False when the file cannot be opened or the write or close fails.
bool WritePortFile(const std::string& path, std::uint16_t port);

}  // namespace joycon::app
