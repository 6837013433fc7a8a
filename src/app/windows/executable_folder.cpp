#include <windows.h>

#include <string>

#include "app/os_services.h"

namespace joycon::app {

std::filesystem::path ExecutableFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        // Truncated (the system then fills the whole buffer): ask again with more room, up to the
        // longest path the system has.
        if (buffer.size() >= 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path();
}

}  // namespace joycon::app
