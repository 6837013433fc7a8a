#pragma once
// A 128-bit GATT UUID, compared by value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace joycon::transport::platform {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};  // in text order, most significant first

    // Accepts the canonical 8-4-4-4-12 form, either letter case.
    static std::optional<Uuid> Parse(std::string_view text);
    std::string ToString() const;  // lower case, canonical form

    friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace joycon::transport::platform
