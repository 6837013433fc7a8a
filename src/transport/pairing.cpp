/*
 * Runs the pairing exchange with a controller and collects what it yields in a PairingResult.
 * PairToHost checks that the needed characteristics exist, and RunPairing feeds their
 * notifications into a ResponseQueue and sends the steps in order through SendCommandAndWait. The
 * key made in step 2 is tested in step 3 and stored with the host address in the bond. A timeout
 * ends the run in the first two steps; later ones go on without an answer.
 */
#include "transport/pairing.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "transport/command_frame.h"
#include "transport/controller_connection_state.h"
#include "transport/protocol.h"
#include "transport/transport_error.h"

namespace joycon::transport {

namespace {

using namespace protocol;

// Lowest byte first: 0x0A1B2C3D4E5F becomes 5F 4E 3D 2C 1B 0A. Bits above the low 48 are dropped.
std::vector<std::uint8_t> AddressLittleEndian(std::uint64_t address) {
    std::vector<std::uint8_t> bytes(6);
    for (std::size_t i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(address >> (8 * i));
    return bytes;
}

// Needs at least 16 bytes, or the copy would start before the vector; both callers check the size
// first.
Block16 LastSixteen(const std::vector<std::uint8_t>& bytes) {
    Block16 block{};
    std::copy(bytes.end() - 16, bytes.end(), block.begin());
    return block;
}

Block16 Reversed(const Block16& block) {
    Block16 out;
    std::reverse_copy(block.begin(), block.end(), out.begin());
    return out;
}

std::vector<std::uint8_t> ZeroThen(const Block16& block) {
    std::vector<std::uint8_t> payload(1 + block.size(), 0x00);
    std::copy(block.begin(), block.end(), payload.begin() + 1);
    return payload;
}

// Removes the response handlers on every way out, before the queue they feed can go.
class ResponseSubscriptions {
public:
    // Each removal has its own try, so one that throws neither leaves the destructor, which would
    // end the program, nor keeps the remaining handlers subscribed.
    ~ResponseSubscriptions() {
        for (auto& [characteristic, token] : entries_) {
            try {
                characteristic->UnsubscribeValueChanged(token);
            } catch (...) {
            }
        }
    }
    void Add(std::shared_ptr<platform::BleCharacteristic> characteristic, platform::Token token) {
        entries_.emplace_back(std::move(characteristic), token);
    }

private:
    std::vector<std::pair<std::shared_ptr<platform::BleCharacteristic>, platform::Token>> entries_;
};

bool RunPairing(const ControllerConnection::State& state, std::uint64_t hostAddress, PairingResult& result,
                std::string& error) {
    // Shared with the handlers so that a late notification can never reach a destroyed queue.
    auto queue = std::make_shared<ResponseQueue>();
    ResponseSubscriptions subscriptions;
    for (const auto& characteristic : {state.responseCharacteristic, state.responseAltCharacteristic}) {
        // Either characteristic may be missing; PairToHost has made sure that one is there.
        if (!characteristic) continue;
        characteristic->WriteClientConfiguration(platform::ClientConfiguration::Notify);
        const platform::Token token = characteristic->SubscribeValueChanged(
            [queue](const std::vector<std::uint8_t>& bytes) { queue->Push(bytes); });
        subscriptions.Add(characteristic, token);
    }

    // Filled in step by step: if step 2 times out, the caller's result still holds the addresses
    // from step 1.
    result = PairingResult{};
    result.hostAddress = hostAddress;
    const std::vector<std::uint8_t> hostBytes = AddressLittleEndian(hostAddress);

    // Step 1: exchange addresses.
    std::vector<std::uint8_t> response;
    std::vector<std::uint8_t> payload(2 + hostBytes.size());
    // The payload is 00 01 and then the six address bytes, 8 bytes in all.
    payload[1] = 0x01;
    std::copy(hostBytes.begin(), hostBytes.end(), payload.begin() + 2);
    if (!SendCommandAndWait(*queue, state, kPairingCommand, kExchangeAddresses, payload, response))
        throw TransportError("Pairing step 0x15/0x01 (exchange addresses) timed out.");
    if (response.size() >= 6) {
        std::uint64_t address = 0;
        // Reads the last six bytes of the answer, lowest first, undoing AddressLittleEndian: 5F 4E
        // 3D 2C 1B 0A gives 0x0A1B2C3D4E5F.
        for (std::size_t i = 0; i < 6; ++i) address |= std::uint64_t{response[response.size() - 6 + i]} << (8 * i);
        result.controllerAddress = address;
    }

    // Step 2: exchange keys.
    Block16 hostRandom;
    FillRandom(hostRandom.data(), hostRandom.size());
    if (!SendCommandAndWait(*queue, state, kPairingCommand, kExchangeKeys, ZeroThen(hostRandom), response))
        throw TransportError("Pairing step 0x15/0x04 (exchange keys) timed out.");
    const Block16 answer = response.size() >= 16 ? LastSixteen(response) : Block16{};
    // Only recorded: nothing acts on it.
    result.answerMatchesReference = answer == kPairingKeyReference;
    Block16 key;
    // Each side contributes half of the key, joined byte by byte: 0x5A from the host and 0x0F from
    // the controller give 0x55.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = hostRandom[i] ^ answer[i];
    result.pairingKey = key;

    // Step 3: the controller proves it derived the same key.
    Block16 challenge;
    FillRandom(challenge.data(), challenge.size());
    if (SendCommandAndWait(*queue, state, kPairingCommand, kKeyCheck, ZeroThen(challenge), response) && response.size() >= 16) {
        const auto expected = KeyCheckBlock(key, challenge);
        // False as well when the cipher fails, since expected is then empty. The outcome is only
        // reported; the steps below run either way.
        result.keyConfirmed = expected && *expected == LastSixteen(response);
    }

    // Steps 4 to 6: their answers are not needed.
    SendCommandAndWait(*queue, state, kPairingCommand, kPairingStep4, {0x00}, response);
    std::vector<std::uint8_t> bond(hostBytes.size() + key.size());
    std::copy(hostBytes.begin(), hostBytes.end(), bond.begin());
    // The bond is 22 bytes: the six address bytes, then the key back to front, so that key[15]
    // stands at index 6 and key[0] at index 21.
    std::reverse_copy(key.begin(), key.end(), bond.begin() + static_cast<std::ptrdiff_t>(hostBytes.size()));
    SendCommandAndWait(*queue, state, kBondCommand, kStoreBond, bond, response);
    SendCommandAndWait(*queue, state, kBondCommand, kBondStep6, {}, response);

    error.clear();
    return true;
}

}  // namespace

bool SendCommandAndWait(ResponseQueue& queue, const ControllerConnection::State& state, std::uint8_t command,
                        std::uint8_t subCommand, const std::vector<std::uint8_t>& payload,
                        std::vector<std::uint8_t>& response) {
    response.clear();
    // Emptied before the write, not after it: the answer may arrive on another thread before the
    // write returns and would be thrown away.
    queue.Clear();
    if (state.commandCharacteristic)
        state.commandCharacteristic->WriteWithoutResponse(BuildCommandFrame(command, subCommand, payload));
    // Counted from the end of the write, so a slow write does not shorten the time left for the
    // answer.
    const auto deadline = ResponseQueue::Clock::now() + state.timing.pairingStepTimeout;
    return queue.WaitForResponse(command, subCommand, deadline, response);
}

std::optional<Block16> KeyCheckBlock(const Block16& key, const Block16& challenge) {
    return EncryptAesBlock(Reversed(key), Reversed(challenge));
}

bool ControllerConnection::PairToHost(std::uint64_t hostAddress, PairingResult& result, std::string& error) const {
    if (!state_ || !state_->commandCharacteristic) {
        error = "No command characteristic available for pairing.";
        return false;
    }
    if (!state_->responseCharacteristic && !state_->responseAltCharacteristic) {
        error = "No command-response characteristic available for pairing.";
        return false;
    }
    try {
        return RunPairing(*state_, hostAddress, result, error);
    } catch (const std::exception& failure) {
        // By now RunPairing's locals are gone, so its handlers are already unsubscribed when the
        // caller sees the failure.
        error = failure.what();
        return false;
    }
}

}  // namespace joycon::transport
