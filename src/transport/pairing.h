#pragma once
// Bonding a connected controller to this computer's adapter: six command frames on the command
// characteristic, each answered on a command-response characteristic.

#include <cstdint>
#include <vector>

#include "transport/controller_connection.h"
#include "transport/crypto.h"
#include "transport/response_queue.h"

namespace joycon::transport {

// What a controller is expected to answer in the key exchange; only recorded in
// PairingResult::answerMatchesReference, nothing acts on it.
inline constexpr Block16 kPairingKeyReference = {0x5A, 0x1C, 0x93, 0xE4, 0x07, 0xB2, 0x6D, 0xF8,
                                                 0x31, 0xC5, 0x8E, 0x49, 0xA0, 0x76, 0x2B, 0xDF};

// Clears the queue, writes the frame and waits up to the step timeout for its response.
bool SendCommandAndWait(ResponseQueue& queue, const ControllerConnection::State& state, std::uint8_t command,
                        std::uint8_t subCommand, const std::vector<std::uint8_t>& payload,
                        std::vector<std::uint8_t>& response);

// The check block of the key confirmation: AES-128-ECB of the reversed challenge under the
// reversed key. Both sides compute it; empty when the cipher fails.
std::optional<Block16> KeyCheckBlock(const Block16& key, const Block16& challenge);

}  // namespace joycon::transport
