#pragma once
// The controller's side of the command frames: the answer notification to each written frame,
// including the six pairing steps with a key check that verifies.

#include <cstdint>
#include <optional>
#include <vector>

#include "transport/crypto.h"
#include "transport/platform/sim/sim_scenario.h"

namespace joycon::transport::sim {

// What the controller stored in the last pairing step.
struct SimBond {
    std::uint64_t hostAddress = 0;
    Block16 key{};
};

class CommandResponder {
public:
    explicit CommandResponder(const SimControllerConfig& config);

    // The notification answering a written frame; empty when the controller stays silent.
    std::optional<std::vector<std::uint8_t>> Answer(const std::vector<std::uint8_t>& frame);
    std::optional<SimBond> Bond() const { return bond_; }

private:
    std::vector<std::uint8_t> Payload(std::uint8_t command, std::uint8_t subCommand,
                                      const std::vector<std::uint8_t>& request);

    const SimControllerConfig& config_;
    Block16 key_{};  // derived in the key exchange
    std::optional<SimBond> bond_;
};

}  // namespace joycon::transport::sim
