#pragma once

#include <cstdint>
#include <string>

namespace joycon::app {

// The page address for a port: "http://127.0.0.1:PORT/".
std::string MakeLocalUrl(std::uint16_t port);

}  // namespace joycon::app
