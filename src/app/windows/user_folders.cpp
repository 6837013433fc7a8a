#include <windows.h>
#include <shlobj.h>

#include <string>

#include "app/os_services.h"

namespace joycon::app {
namespace {

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw) folder = raw;
    CoTaskMemFree(raw);  // owed even when the call fails
    return folder.is_absolute() ? folder : std::filesystem::path();
}

// Relative values are ignored, as if unset: they would depend on the working folder.
std::filesystem::path AbsoluteFromEnvironment(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(n);  // n is the size needed, terminator included
    }
    std::filesystem::path folder(value);
    return folder.is_absolute() ? folder : std::filesystem::path();
}

std::filesystem::path FolderOrVariable(REFKNOWNFOLDERID id, const wchar_t* variable) {
    if (auto folder = KnownFolder(id); !folder.empty()) return folder;
    return AbsoluteFromEnvironment(variable);
}

}  // namespace

std::filesystem::path UserConfigFolder() { return FolderOrVariable(FOLDERID_RoamingAppData, L"APPDATA"); }

// Not roamed to other machines, which is right for lock files that name a local process.
std::filesystem::path UserRuntimeFolder() { return FolderOrVariable(FOLDERID_LocalAppData, L"LOCALAPPDATA"); }

}  // namespace joycon::app
