#pragma once
// Random bytes and the single AES block the pairing key check needs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace joycon::transport {

using Block16 = std::array<std::uint8_t, 16>;

// System generator; falls back to rand() only when the system generator fails. While a
// ScopedRandomSource is alive, the bytes come from its source instead.
void FillRandom(std::uint8_t* buffer, std::size_t length);

// Fills buffer with length bytes. Runs on whichever thread calls FillRandom.
using RandomSource = std::function<void(std::uint8_t* buffer, std::size_t length)>;

// Replaces the generator behind FillRandom for its lifetime, so that a test can replay an exchange
// with fixed random values. Scopes may nest (destroyed in reverse order); each puts back the
// source it replaced.
class ScopedRandomSource {
public:
    explicit ScopedRandomSource(RandomSource source);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

private:
    std::shared_ptr<const RandomSource> previous_;
};

// AES-128 in ECB mode, one block, no padding. Empty when the library fails.
std::optional<Block16> EncryptAesBlock(const Block16& key, const Block16& plaintext);

}  // namespace joycon::transport
