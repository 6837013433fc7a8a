#include "transport/platform/sim/command_responder.h"

#include <algorithm>

#include "transport/command_frame.h"
#include "transport/pairing.h"

namespace joycon::transport::sim {

namespace {

Block16 SixteenAfterLead(const std::vector<std::uint8_t>& payload) {
    Block16 block{};
    if (payload.size() >= 17) std::copy(payload.begin() + 1, payload.begin() + 17, block.begin());
    return block;
}

bool IsPairingCommand(std::uint8_t command) { return command == 0x15 || command == 0x03; }

}  // namespace

CommandResponder::CommandResponder(const SimControllerConfig& config) : config_(config) {}

std::optional<std::vector<std::uint8_t>> CommandResponder::Answer(const std::vector<std::uint8_t>& frame) {
    const auto request = ParseCommandFrame(frame);
    if (!request) return std::nullopt;
    const std::uint16_t key = CommandKey(request->command, request->subCommand);
    if (IsPairingCommand(request->command) && !config_.answersPairing) return std::nullopt;

    std::vector<std::uint8_t> payload = Payload(request->command, request->subCommand, request->payload);
    if (config_.silentCommands.contains(key)) return std::nullopt;
    if (auto it = config_.answerOverrides.find(key); it != config_.answerOverrides.end()) payload = it->second;

    std::vector<std::uint8_t> notification = config_.responsePrefix;
    const std::uint8_t header[8] = {request->command, 0x01, 0x00, request->subCommand,
                                    0x00, static_cast<std::uint8_t>(payload.size()), 0x00, 0x00};
    notification.insert(notification.end(), std::begin(header), std::end(header));
    notification.insert(notification.end(), payload.begin(), payload.end());
    return notification;
}

std::vector<std::uint8_t> CommandResponder::Payload(std::uint8_t command, std::uint8_t subCommand,
                                                    const std::vector<std::uint8_t>& request) {
    switch (CommandKey(command, subCommand)) {
        case CommandKey(0x15, 0x01): {  // exchange addresses: ours, least significant byte first
            std::vector<std::uint8_t> payload{0x01};
            for (int i = 0; i < 6; ++i) payload.push_back(static_cast<std::uint8_t>(config_.address >> (8 * i)));
            return payload;
        }
        case CommandKey(0x15, 0x04): {  // exchange keys
            const Block16 answer = config_.keyAnswer.value_or(kPairingKeyReference);
            const Block16 hostRandom = SixteenAfterLead(request);
            for (std::size_t i = 0; i < key_.size(); ++i) key_[i] = hostRandom[i] ^ answer[i];
            std::vector<std::uint8_t> payload{0x01};
            payload.insert(payload.end(), answer.begin(), answer.end());
            return payload;
        }
        case CommandKey(0x15, 0x02): {  // key check
            const Block16 check = KeyCheckBlock(key_, SixteenAfterLead(request)).value_or(Block16{});
            std::vector<std::uint8_t> payload{0x01};
            payload.insert(payload.end(), check.begin(), check.end());
            return payload;
        }
        case CommandKey(0x03, 0x07): {  // store the bond: host address, then the key reversed
            if (request.size() >= 22) {
                SimBond bond;
                for (int i = 0; i < 6; ++i) bond.hostAddress |= std::uint64_t{request[i]} << (8 * i);
                std::reverse_copy(request.begin() + 6, request.begin() + 22, bond.key.begin());
                bond_ = bond;
            }
            return {0x01};
        }
        default:
            return {0x01};
    }
}

}  // namespace joycon::transport::sim
