/*
 * Converts between UTF-8 and Windows wide text, and words system error codes for messages. Both
 * conversions call the system twice, first to measure and then to fill a string of exactly that
 * size. An empty result stands for empty input, for input too long for the system's int lengths
 * and for a failed conversion alike.
 */
#include "common/windows/windows_text.h"

#include <climits>
#include <iterator>

namespace joycon::win {

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(text.size());
    // The length is passed explicitly, so the text needs no terminator and none is counted in the
    // size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
    return result;
}

std::string Utf8Path(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }

std::optional<std::string> SystemMessage(DWORD code) {
    wchar_t buffer[512];
    // Some system messages hold placeholders such as %1; with no arguments to fill them, they must
    // be left as they are.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer,
                                  static_cast<DWORD>(std::size(buffer)), nullptr);
    // Without an English text for the code, language 0 lets the system choose one.
    if (length == 0) length = FormatMessageW(flags, nullptr, code, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied".
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ' ||
                          buffer[length - 1] == L'.')) {
        --length;
    }
    if (length == 0) return std::nullopt;
    return Utf8FromWide(std::wstring_view(buffer, length));
}

std::string SystemErrorText(DWORD code) { return SystemMessage(code).value_or("error " + std::to_string(code)); }

}  // namespace joycon::win
