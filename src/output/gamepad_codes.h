#pragma once
// The gamepad's event language: Linux's input event codes, which the gamepad conventions of SDL,
// Steam and the kernel's own controller drivers are written in. The values are Linux's own, so
// that the portable core can speak them without the system's headers.

#include <cstdint>

namespace joycon::webgui::pad {

inline constexpr std::uint16_t kEvSyn = 0x00;
inline constexpr std::uint16_t kEvKey = 0x01;
inline constexpr std::uint16_t kEvAbs = 0x03;
inline constexpr std::uint16_t kEvMsc = 0x04;
inline constexpr std::uint16_t kSynReport = 0;
inline constexpr std::uint16_t kMscTimestamp = 0x05;

inline constexpr std::uint16_t kBtnSouth = 0x130;
inline constexpr std::uint16_t kBtnEast = 0x131;
inline constexpr std::uint16_t kBtnNorth = 0x133;
inline constexpr std::uint16_t kBtnWest = 0x134;
inline constexpr std::uint16_t kBtnZ = 0x135;
inline constexpr std::uint16_t kBtnTL = 0x136;
inline constexpr std::uint16_t kBtnTR = 0x137;
inline constexpr std::uint16_t kBtnTL2 = 0x138;
inline constexpr std::uint16_t kBtnTR2 = 0x139;
inline constexpr std::uint16_t kBtnSelect = 0x13a;
inline constexpr std::uint16_t kBtnStart = 0x13b;
inline constexpr std::uint16_t kBtnMode = 0x13c;
inline constexpr std::uint16_t kBtnThumbL = 0x13d;
inline constexpr std::uint16_t kBtnThumbR = 0x13e;
inline constexpr std::uint16_t kBtnTriggerHappy1 = 0x2c0;

inline constexpr std::uint16_t kAbsX = 0x00;
inline constexpr std::uint16_t kAbsY = 0x01;
inline constexpr std::uint16_t kAbsZ = 0x02;
inline constexpr std::uint16_t kAbsRX = 0x03;
inline constexpr std::uint16_t kAbsRY = 0x04;
inline constexpr std::uint16_t kAbsRZ = 0x05;
inline constexpr std::uint16_t kAbsHat0X = 0x10;
inline constexpr std::uint16_t kAbsHat0Y = 0x11;

inline constexpr std::uint16_t kPropAccelerometer = 0x06;

// Names for messages and test transcripts ("BTN_SOUTH", "ABS_RX"); "?" for a code not listed.
const char* KeyName(std::uint16_t code);
const char* AbsName(std::uint16_t code);

}  // namespace joycon::webgui::pad
