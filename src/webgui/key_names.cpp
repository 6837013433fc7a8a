/*
 * Translates action ids and custom key names into Windows virtual-key codes, with 0 meaning no key
 * throughout. ActionVirtualKey takes a whole action: it strips the custom prefix and parses the
 * rest, or else searches the built-in table. Built-in ids must match exactly, custom names
 * regardless of ASCII case.
 */
#include "webgui/key_names.h"

#include <array>

namespace joycon::webgui {
namespace {

// Letters and digits use their upper-case ASCII code, which is also their virtual-key code: key_w
// is 0x57, 'W'.
constexpr std::array<BuiltinKeyAction, 24> kBuiltinKeys{{
    {"key_space", 0x20}, {"key_enter", 0x0D}, {"key_escape", 0x1B}, {"key_tab", 0x09},
    {"key_ctrl", 0x11},  {"key_shift", 0x10}, {"key_alt", 0x12},    {"key_up", 0x26},
    {"key_down", 0x28},  {"key_left", 0x25},  {"key_right", 0x27},  {"key_w", 0x57},
    {"key_a", 0x41},     {"key_s", 0x53},     {"key_d", 0x44},      {"key_q", 0x51},
    {"key_e", 0x45},     {"key_r", 0x52},     {"key_f", 0x46},      {"key_1", 0x31},
    {"key_2", 0x32},     {"key_3", 0x33},     {"key_4", 0x34},      {"key_5", 0x35},
}};

struct NamedKey {
    std::string_view name;
    std::uint16_t key;
};

// Names here must be upper case, since EqualsUpper raises only the text it is given.
constexpr std::array<NamedKey, 13> kNamedKeys{{
    {"SPACE", 0x20}, {"ENTER", 0x0D}, {"ESC", 0x1B},   {"ESCAPE", 0x1B}, {"TAB", 0x09},
    {"CTRL", 0x11},  {"CONTROL", 0x11}, {"SHIFT", 0x10}, {"ALT", 0x12},  {"LEFT", 0x25},
    {"RIGHT", 0x27}, {"UP", 0x26},    {"DOWN", 0x28},
}};

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Upper(text[i]) != upper[i]) return false;
    }
    return true;
}

}  // namespace

std::span<const BuiltinKeyAction> BuiltinKeyActions() { return kBuiltinKeys; }

std::uint16_t BuiltinVirtualKey(std::string_view action) {
    for (const auto& entry : kBuiltinKeys) {
        if (entry.action == action) return entry.key;
    }
    return 0;
}

std::uint16_t ParseKeyName(std::string_view name) {
    if (name.empty()) return 0;
    // Comes before the function keys so that a lone "f" is the letter F, 0x46.
    if (name.size() == 1) {
        const char c = Upper(name[0]);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint16_t>(c);
        return 0;
    }
    if (Upper(name[0]) == 'F') {
        const std::string_view number = name.substr(1);
        if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') {
            // F1 to F9 are consecutive: "f5" gives 0x70 + 4 = 0x74.
            return static_cast<std::uint16_t>(0x70 + (number[0] - '1'));
        }
        if (number == "10") return 0x79;
        if (number == "11") return 0x7A;
        if (number == "12") return 0x7B;
    }
    // A text such as "F13" also falls through to here and finds no match.
    for (const auto& entry : kNamedKeys) {
        if (EqualsUpper(name, entry.name)) return entry.key;
    }
    return 0;
}

std::uint16_t ActionVirtualKey(std::string_view action) {
    if (action.starts_with(kCustomKeyPrefix)) return ParseKeyName(action.substr(kCustomKeyPrefix.size()));
    return BuiltinVirtualKey(action);
}

}  // namespace joycon::webgui
