#pragma once
// Text comparisons of the HTTP layer, where names are ASCII and case-insensitive.

#include <algorithm>
#include <string_view>

namespace joycon::webgui {

inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace joycon::webgui
