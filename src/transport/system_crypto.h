#pragma once
// The system's random generator and AES, which each platform supplies: OpenSSL on Linux, CNG
// (BCrypt) on Windows.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "transport/crypto.h"

namespace joycon::transport {

// False when the system generator fails.
bool SystemRandomBytes(std::uint8_t* buffer, std::size_t length);

// AES-128 in ECB mode, one block, no padding. Empty when the library fails.
std::optional<Block16> SystemEncryptAesBlock(const Block16& key, const Block16& plaintext);

}  // namespace joycon::transport
