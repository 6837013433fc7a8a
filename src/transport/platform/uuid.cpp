/*
 * Converts UUIDs between canonical text and 16 bytes in the same order, so parsing what ToString
 * wrote gives back an equal value.
 */
#include "transport/platform/uuid.h"

namespace joycon::transport::platform {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::optional<Uuid> Uuid::Parse(std::string_view text) {
    // This length check is what keeps text[i + 1] in range and the output at exactly 16 bytes: 36
    // characters less 4 dashes make 32 digits.
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (IsDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0 || IsDashPosition(i + 1)) return std::nullopt;
        uuid.bytes[out++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::ToString() const {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes follow bytes 4, 6, 8 and 10, which puts them at text positions 8, 13, 18 and 23,
        // where Parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace joycon::transport::platform
