/*
 * Turns a key name into its virtual-key code by trying a single character, then F1 to F12, then a
 * table of words. Case is folded for ASCII letters only.
 */
#include "config/key_names.h"

#include <array>

namespace joycon::webgui {
namespace {

struct NamedKey {
    std::string_view name;
    std::uint16_t key;
};

constexpr std::array<NamedKey, 13> kNamedKeys{{
    {"SPACE", 0x20}, {"ENTER", 0x0D}, {"ESC", 0x1B},   {"ESCAPE", 0x1B}, {"TAB", 0x09},
    {"CTRL", 0x11},  {"CONTROL", 0x11}, {"SHIFT", 0x10}, {"ALT", 0x12},  {"LEFT", 0x25},
    {"RIGHT", 0x27}, {"UP", 0x26},    {"DOWN", 0x28},
}};

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds only text, so upper has to be in upper case already, as the names in kNamedKeys are.
bool EqualsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Upper(text[i]) != upper[i]) return false;
    }
    return true;
}

}  // namespace

std::uint16_t ParseKeyName(std::string_view name) {
    if (name.empty()) return 0;
    if (name.size() == 1) {
        const char c = Upper(name[0]);
        // Letters and digits have their ASCII value as key code: "a" becomes 'A', 0x41.
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint16_t>(c);
        return 0;
    }
    // "f5" gives 0x70 + 4 = 0x74. "F0" or "F13" fits no case here, falls through to the table and
    // ends as 0.
    if (Upper(name[0]) == 'F') {
        const std::string_view number = name.substr(1);
        if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') {
            return static_cast<std::uint16_t>(0x70 + (number[0] - '1'));
        }
        if (number == "10") return 0x79;
        if (number == "11") return 0x7A;
        if (number == "12") return 0x7B;
    }
    for (const auto& entry : kNamedKeys) {
        if (EqualsUpper(name, entry.name)) return entry.key;
    }
    return 0;
}

}  // namespace joycon::webgui
