#pragma once
// Bonding a connected controller to this computer's adapter: six command frames on the command
// characteristic, each answered on a command-response characteristic.

#include <cstdint>
#include <vector>

#include "transport/controller_connection.h"
#include "transport/crypto.h"
#include "transport/response_queue.h"

namespace joycon::transport {

// Clears the queue, writes the frame and waits up to the step timeout for its response.
bool SendCommandAndWait(ResponseQueue& queue, const ControllerConnection::State& state, std::uint8_t command,
                        std::uint8_t subCommand, const std::vector<std::uint8_t>& payload,
                        std::vector<std::uint8_t>& response);

// The check block of the key confirmation: AES-128-ECB of the reversed challenge under the
// reversed key. Both sides compute it; empty when the cipher fails.
std::optional<Block16> KeyCheckBlock(const Block16& key, const Block16& challenge);

}  // namespace joycon::transport
