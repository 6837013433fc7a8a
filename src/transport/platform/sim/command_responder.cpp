/*
 * Turns one written command frame into the bytes of the notification that answers it. Answer
 * parses the frame, lets Payload build the body and update the pairing state, and then applies the
 * scenario's silences and overrides before adding prefix and header. The pairing steps share key_,
 * which the key exchange sets and the key check encrypts with, so the exchange has to come first.
 */
#include "transport/platform/sim/command_responder.h"

#include <algorithm>

#include "transport/protocol.h"

namespace joycon::transport::sim {

namespace {

using namespace protocol;

struct Request {
    std::uint8_t command = 0;
    std::uint8_t subCommand = 0;
    std::vector<std::uint8_t> payload;
};

// Read with the controller's own code: a host mistake in the frame layout must not be mirrored.
std::optional<Request> ReadFrame(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < kFrameHeaderSize || frame[1] != kHostMarker || frame[2] != kFrameVersion) return std::nullopt;
    // The length byte must match exactly: with 16 in it, a frame of kFrameHeaderSize + 15 or + 17
    // bytes gets no answer.
    if (frame.size() != kFrameHeaderSize + frame[kLengthOffset]) return std::nullopt;
    return Request{frame[0], frame[3], {frame.begin() + kFrameHeaderSize, frame.end()}};
}

Block16 SixteenAfterLead(const std::vector<std::uint8_t>& payload) {
    Block16 block{};
    // Needs 17 bytes, one lead byte and 16 of data; a shorter payload yields a block of zeros
    // instead of an error.
    if (payload.size() >= 17) std::copy(payload.begin() + 1, payload.begin() + 17, block.begin());
    return block;
}

Block16 Reversed(const Block16& block) {
    Block16 out;
    std::reverse_copy(block.begin(), block.end(), out.begin());
    return out;
}

bool IsPairingCommand(std::uint8_t command) { return command == kPairingCommand || command == kBondCommand; }

}  // namespace

// Keeps a reference, not a copy, so the config must outlive the responder.
CommandResponder::CommandResponder(const SimControllerConfig& config) : config_(config) {}

std::optional<std::vector<std::uint8_t>> CommandResponder::Answer(const std::vector<std::uint8_t>& frame) {
    const auto request = ReadFrame(frame);
    if (!request) return std::nullopt;
    const std::uint16_t key = CommandKey(request->command, request->subCommand);
    // Returning before Payload runs leaves key_ and bond_ untouched when the scenario refuses
    // pairing.
    if (IsPairingCommand(request->command) && !config_.answersPairing) return std::nullopt;

    // Runs ahead of the silence and override checks, so a silenced or overridden command still
    // changes key_ or bond_.
    std::vector<std::uint8_t> payload = Payload(request->command, request->subCommand, request->payload);
    if (config_.silentCommands.contains(key)) return std::nullopt;
    if (auto it = config_.answerOverrides.find(key); it != config_.answerOverrides.end()) payload = it->second;

    std::vector<std::uint8_t> notification = config_.responsePrefix;
    const std::uint8_t header[8] = {request->command, kResponseMarker, 0x00, request->subCommand,
                                    0x00, static_cast<std::uint8_t>(payload.size()), 0x00, 0x00};
    notification.insert(notification.end(), std::begin(header), std::end(header));
    notification.insert(notification.end(), payload.begin(), payload.end());
    return notification;
}

std::vector<std::uint8_t> CommandResponder::Payload(std::uint8_t command, std::uint8_t subCommand,
                                                    const std::vector<std::uint8_t>& request) {
    switch (CommandKey(command, subCommand)) {
        case CommandKey(kPairingCommand, kExchangeAddresses): {  // ours, least significant byte first
            std::vector<std::uint8_t> payload{0x01};
            // Address 0x010203040506 goes out as 06 05 04 03 02 01.
            for (int i = 0; i < 6; ++i) payload.push_back(static_cast<std::uint8_t>(config_.address >> (8 * i)));
            return payload;
        }
        case CommandKey(kPairingCommand, kExchangeKeys): {
            const Block16 answer = config_.keyAnswer.value_or(kPairingKeyReference);
            const Block16 hostRandom = SixteenAfterLead(request);
            // The key is the XOR of both sides' blocks, so the host can compute the same one from
            // the answer: 0x5A ^ 0x0F gives 0x55.
            for (std::size_t i = 0; i < key_.size(); ++i) key_[i] = hostRandom[i] ^ answer[i];
            std::vector<std::uint8_t> payload{0x01};
            payload.insert(payload.end(), answer.begin(), answer.end());
            return payload;
        }
        case CommandKey(kPairingCommand, kKeyCheck): {  // the challenge under the key, both reversed
            const Block16 check = EncryptAesBlock(Reversed(key_), Reversed(SixteenAfterLead(request))).value_or(Block16{});
            std::vector<std::uint8_t> payload{0x01};
            payload.insert(payload.end(), check.begin(), check.end());
            return payload;
        }
        case CommandKey(kBondCommand, kStoreBond): {  // host address, then the key reversed
            // 22 bytes are 6 of address and 16 of key. A shorter request is still acknowledged but
            // leaves the earlier bond in place.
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
