#pragma once
// Bluetooth addresses as text: six upper-case hex bytes joined by ":", most significant first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace joycon::transport {

std::string FormatAddress(std::uint64_t address);  // always six bytes, also for 0

// Either letter case; empty for anything but six two-digit hex bytes joined by ":".
std::optional<std::uint64_t> ParseAddress(std::string_view text);

}  // namespace joycon::transport
