#pragma once
// The controller's command protocol as both ends speak it: the frame layout and the command
// values. The host and the simulator share these numbers and nothing else, so that each side
// builds and checks frames with its own code.

#include <array>
#include <cstddef>
#include <cstdint>

namespace joycon::transport::protocol {

// A command frame: command, kHostMarker, kFrameVersion, sub-command, 0, payload length, 0, 0, then
// the payload. A response header: command, kResponseMarker, 0, sub-command, then the payload.
inline constexpr std::size_t kFrameHeaderSize = 8;
inline constexpr std::uint8_t kHostMarker = 0x91;
inline constexpr std::uint8_t kFrameVersion = 0x01;
inline constexpr std::uint8_t kResponseMarker = 0x01;
inline constexpr std::size_t kLengthOffset = 5;

// After connecting: two setup frames written as they are, then two commands with an 8-byte payload
// whose first byte is the value (the rest zero).
inline constexpr std::uint8_t kSetupCommand = 0x0C;
inline constexpr std::array<std::uint8_t, 2> kSetupSubCommands = {0x02, 0x04};
inline constexpr std::array<std::uint8_t, 4> kSetupPayload = {0xFF, 0x00, 0x00, 0x00};
inline constexpr std::uint8_t kCommand09 = 0x09;
inline constexpr std::uint8_t kCommand09Sub = 0x07;
inline constexpr std::uint8_t kCommand09ValueLeft = 0x08;
inline constexpr std::uint8_t kCommand09ValueRight = 0x02;
inline constexpr std::uint8_t kCommand0A = 0x0A;
inline constexpr std::uint8_t kCommand0ASub = 0x02;
inline constexpr std::uint8_t kCommand0AValue = 0x04;
inline constexpr std::size_t kPostConnectPayloadSize = 8;

// Pairing: five steps of the pairing command, then the bond commands.
inline constexpr std::uint8_t kPairingCommand = 0x15;
inline constexpr std::uint8_t kExchangeAddresses = 0x01;
inline constexpr std::uint8_t kExchangeKeys = 0x04;
inline constexpr std::uint8_t kKeyCheck = 0x02;
inline constexpr std::uint8_t kPairingStep4 = 0x03;
inline constexpr std::uint8_t kBondCommand = 0x03;
inline constexpr std::uint8_t kStoreBond = 0x07;
inline constexpr std::uint8_t kBondStep6 = 0x09;

// What a controller is expected to answer in the key exchange.
inline constexpr std::array<std::uint8_t, 16> kPairingKeyReference = {
    0x5A, 0x1C, 0x93, 0xE4, 0x07, 0xB2, 0x6D, 0xF8, 0x31, 0xC5, 0x8E, 0x49, 0xA0, 0x76, 0x2B, 0xDF};

}  // namespace joycon::transport::protocol
