#pragma once
// The system speaks UTF-16; the program speaks UTF-8. These convert at the edges.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace joycon::win {

// Unpaired surrogates and invalid bytes become U+FFFD rather than failing the whole text.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

std::string Utf8Path(const std::filesystem::path& path);

// The system's message for an error code, in English where the system has it, trimmed like
// strerror's texts (no trailing full stop or line break); nothing when it has none (wine lacks
// many).
std::optional<std::string> SystemMessage(DWORD code);
// The message, or "error <code>".
std::string SystemErrorText(DWORD code);

}  // namespace joycon::win
