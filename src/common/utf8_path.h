#pragma once
// Paths from the UTF-8 text the program keeps everywhere else. On Windows a path made from a narrow
// string would read it in the ANSI code page; made from UTF-8 code units it is right everywhere.

#include <filesystem>
#include <string>

namespace joycon {

inline std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace joycon
