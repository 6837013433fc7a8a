/*
 * Converts the UTF-16 text that Windows returns into UTF-8 strings.
 */
#include "transport/platform/winrt/winrt_strings.h"

#include <winstring.h>

namespace joycon::transport::winrt {

std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    // The first call measures and the second writes: one UTF-16 unit such as "é" needs two bytes.
    // A failed measurement gives an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    }
    return out;
}

std::string TakeUtf8(HSTRING text) {
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
    std::string out = Utf8(std::wstring_view(raw ? raw : L"", length));
    // The handle is dead after this, so the caller must not use or delete it again.
    WindowsDeleteString(text);
    return out;
}

}  // namespace joycon::transport::winrt
