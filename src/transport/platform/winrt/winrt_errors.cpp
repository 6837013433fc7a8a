/*
 * Turns an HRESULT into readable text and throws it as a PlatformError, which carries the numeric
 * code as well.
 */
#include "transport/platform/winrt/winrt_errors.h"

#include <cstdio>

#include "transport/platform/ble_platform.h"
#include "transport/platform/winrt/winrt_strings.h"

namespace joycon::transport::winrt {

std::string SystemText(HRESULT hr) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to memory it allocates, hence the cast of
    // &buffer and the LocalFree below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0,
        nullptr);
    std::string text = length > 0 ? Utf8(std::wstring_view(buffer, length)) : std::string();
    if (buffer) LocalFree(buffer);
    // System messages usually end in a full stop and a line break: "Element not found.\r\n"
    // becomes "Element not found", which FailureText can put in mid-sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

std::string FailureText(HRESULT hr, const std::string& action) {
    char code[16];
    // Ten characters and the terminating null, so 16 bytes suffice.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = SystemText(hr);
    // Wine has no text for some of the codes the runtime answers.
    if (text.empty() && hr == REGDB_E_CLASSNOTREG) text = "Class not registered";
    if (text.empty()) text = "unknown error";
    return action + " failed: " + text + " (" + code + ").";
}

void Fail(HRESULT hr, const std::string& action) {
    throw platform::PlatformError(static_cast<std::int32_t>(hr), FailureText(hr, action));
}

}  // namespace joycon::transport::winrt
