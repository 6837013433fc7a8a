#pragma once
// Random bytes and the single AES block the pairing key check needs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace joycon::transport {

using Block16 = std::array<std::uint8_t, 16>;

// System generator; falls back to rand() only when the system generator fails.
void FillRandom(std::uint8_t* buffer, std::size_t length);

// AES-128 in ECB mode, one block, no padding. Empty when the library fails.
std::optional<Block16> EncryptAesBlock(const Block16& key, const Block16& plaintext);

}  // namespace joycon::transport
