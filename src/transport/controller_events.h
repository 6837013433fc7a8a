#pragma once
// Records that cross from the Bluetooth LE transport to the mapping runtime.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace joycon::transport {

enum class JoyConSide : std::int32_t { Left = 0, Right = 1 };

enum class ControllerType : std::int32_t { Unknown = 0, JoyConLeft = 1, JoyConRight = 2 };

enum class ControllerConnectionStatus : std::int32_t { Connected = 0, Disconnected = 1 };

// One input notification, exactly as received.
struct RawInputPacket {
    std::vector<std::uint8_t> bytes;
    std::uint64_t receivedTickMs = 0;  // monotonic millisecond tick when the payload had been read
};

// Outcome of one pairing procedure; everything stays zero until the procedure sets it.
struct PairingResult {
    std::uint64_t hostAddress = 0;        // low 48 bits
    std::uint64_t controllerAddress = 0;  // low 48 bits; 0 when the controller reported none
    std::array<std::uint8_t, 16> pairingKey{};
    bool answerMatchesReference = false;
    bool keyConfirmed = false;
};

enum class ControllerEventType : std::int32_t {
    Connected = 0,
    Disconnected = 1,
    InputReport = 2,
    Paired = 3,
    PairingFailed = 4,
    DuplicateSameSide = 5,
    Error = 6,
};

// One event for the single subscriber. Fields a type does not fill stay empty or zero.
// Text is UTF-8 throughout (the device name included).
struct ControllerEvent {
    ControllerEventType type = ControllerEventType::Connected;
    JoyConSide side = JoyConSide::Left;
    std::string deviceName;
    std::uint64_t address = 0;
    ControllerType controllerType = ControllerType::Unknown;
    std::vector<std::uint8_t> bytes;
    std::uint64_t receivedTickMs = 0;
    // Connected and InputReport: which of the side's connections it comes from, counting up, so
    // that a report still on its way from an earlier link can be told apart.
    std::uint64_t link = 0;
    PairingResult pairing;
    std::string message;
    bool linkLost = false;  // Disconnected: the link was lost, not closed on request
};

using ControllerEventHandler = std::function<void(const ControllerEvent&)>;

constexpr std::size_t SideIndex(JoyConSide side) { return side == JoyConSide::Left ? 0 : 1; }

}  // namespace joycon::transport
