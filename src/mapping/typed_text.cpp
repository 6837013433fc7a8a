/*
 * Finds the virtual key and shift state that type a character on a US keyboard layout, trying
 * letters and digits first, then shifted digits, whitespace and punctuation.
 */
#include "mapping/typed_text.h"

#include <string_view>

namespace joycon::webgui {
namespace {

// Punctuation keys in virtual-key order, unshifted and shifted.
struct Punctuation {
    char plain;
    char shifted;
    std::uint16_t key;
};

constexpr Punctuation kPunctuation[] = {
    {';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD}, {'.', '>', 0xBE}, {'/', '?', 0xBF},
    {'`', '~', 0xC0}, {'[', '{', 0xDB}, {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE},
};

// Each symbol's position is the digit it shares a key with: '@' is at 2, so it becomes '2' with
// shift.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

}  // namespace

TypedKey KeyForCharacter(char c) {
    // Letter keys carry the uppercase codes, so 'a' and 'A' differ only in shift.
    if (c >= 'a' && c <= 'z') return {static_cast<std::uint16_t>(c - 'a' + 'A'), false};
    if (c >= 'A' && c <= 'Z') return {static_cast<std::uint16_t>(c), true};
    if (c >= '0' && c <= '9') return {static_cast<std::uint16_t>(c), false};
    if (const auto at = kShiftedDigits.find(c); at != std::string_view::npos) {
        return {static_cast<std::uint16_t>('0' + at), true};
    }
    switch (c) {
        case ' ': return {0x20, false};
        case '\n': return {0x0D, false};
        case '\t': return {0x09, false};
        default: break;
    }
    for (const Punctuation& p : kPunctuation) {
        if (c == p.plain) return {p.key, false};
        if (c == p.shifted) return {p.key, true};
    }
    // Characters with no entry, such as '\r' or non-ASCII bytes, yield a default TypedKey.
    return {};
}

}  // namespace joycon::webgui
