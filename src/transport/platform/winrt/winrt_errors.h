#pragma once
// Failed Windows Runtime calls as the seam's PlatformError: the HRESULT, and a text made of what
// was being done and the system's own message ("Opening ... failed: Element not found.
// (0x80070490).").

#include <windows.h>

#include <string>

namespace joycon::transport::winrt {

// The system's message for `hr`, one line, without a final full stop; empty when it has none.
std::string SystemText(HRESULT hr);

// "<action> failed: <system text> (0x8007048F)."
std::string FailureText(HRESULT hr, const std::string& action);

[[noreturn]] void Fail(HRESULT hr, const std::string& action);

inline void Check(HRESULT hr, const char* action) {
    if (FAILED(hr)) Fail(hr, action);
}

}  // namespace joycon::transport::winrt
