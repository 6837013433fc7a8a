#pragma once
// One HTTP request to a running instance's server on 127.0.0.1, for the command line.

#include <cstdint>
#include <string>

#include "app/instance_command.h"
#include "http/socket_api.h"

namespace joycon::app {

// Status 0 when nothing answers on the port or the answer is not HTTP. Waits at most timeoutMs
// for each part of the answer (a profile switch or a quit answers at once).
InstanceReply RequestInstance(webgui::SocketApi& sockets, std::uint16_t port, const std::string& method,
                              const std::string& path, const std::string& body, int timeoutMs = 10000);

}  // namespace joycon::app
