/*
 * Turns bytes of unknown quality into well-formed UTF-8. Utf8FromLatin1 maps each byte to its code
 * point and cannot fail, while ValidUtf8 walks the text with SequenceLength, copying whole
 * sequences and replacing the bytes that start none.
 */
#include "focus/x11/property_text.h"

namespace joycon::webgui {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at text[i], 0 when there is none (overlong forms,
// surrogates and values above U+10FFFF are not well-formed).
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    const std::size_t left = text.size() - i;
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out as leads: they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && IsContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !IsContinuation(byte(1)) || !IsContinuation(byte(2))) return 0;
        // Below 0xA0 the value would fit in two bytes; after 0xED, anything above 0x9F would be a
        // surrogate.
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;
        if (lead == 0xED && byte(1) > 0x9F) return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !IsContinuation(byte(1)) || !IsContinuation(byte(2)) || !IsContinuation(byte(3))) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

std::string Utf8FromLatin1(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            result += c;
        } else {
            // For example 0xE9 becomes 0xC3 0xA9.
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

std::string ValidUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = SequenceLength(text, i);
        if (length == 0) {
            result += kReplacement;
            // Skips one byte only, so that valid text right after a broken sequence survives: E2
            // 82 41 gives two replacements and then "A".
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result;
}

}  // namespace joycon::webgui
