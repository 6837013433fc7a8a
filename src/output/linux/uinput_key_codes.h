#pragma once
// Virtual-key codes and Linux input key codes: the one table of the uinput backend.

#include <cstdint>
#include <span>

namespace joycon::webgui {

// The Linux key code (KEY_*) for a virtual key; 0 for a virtual key without one. The generic
// Shift, Control and Alt give the left-hand keys.
std::uint16_t LinuxKeyCodeForVirtualKey(std::uint16_t virtualKey);

// Every key code the table can produce, each once, ascending: the keys the virtual device declares.
std::span<const std::uint16_t> UinputKeyCodes();

}  // namespace joycon::webgui
