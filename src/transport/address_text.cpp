/*
 * Converts 48-bit addresses to colon-separated hex text and back. Formatting uses only the low 48
 * bits, and parsing accepts exactly the 17-character shape that formatting produces, in either
 * letter case.
 */
#include "transport/address_text.h"

#include <cstdio>

namespace joycon::transport {

std::string FormatAddress(std::uint64_t address) {
    // Six two-digit bytes and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

std::optional<std::uint64_t> ParseAddress(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Positions 2, 5, 8, 11 and 14 must hold the colons.
        if (i % 3 == 2) {
            if (c != ':') return std::nullopt;
            continue;
        }
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "1A" becomes 0x1, then 0x1A.
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace joycon::transport
