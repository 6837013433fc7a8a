#pragma once
// Text between the Windows Runtime (UTF-16 HSTRING) and the seam (UTF-8).

#include <windows.h>
#include <hstring.h>

#include <string>
#include <string_view>

namespace joycon::transport::winrt {

std::string Utf8(std::wstring_view text);

// Reads and deletes an HSTRING the caller owns (an [out] parameter's).
std::string TakeUtf8(HSTRING text);

}  // namespace joycon::transport::winrt
