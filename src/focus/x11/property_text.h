#pragma once
// Text of X window properties as UTF-8. Titles come from any program, in any shape; what leaves
// the watcher is always valid UTF-8 so that rules and the page can rely on it.

#include <string>
#include <string_view>

namespace joycon::webgui {

// ICCCM's STRING type is ISO 8859-1.
std::string Utf8FromLatin1(std::string_view text);

// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace joycon::webgui
