#include "config/system_sync.h"

#include <windows.h>

#include <iterator>

#include "common/windows/windows_text.h"

namespace joycon::webgui {


bool SystemSyncToDisk(const std::filesystem::path& path, std::string& reason) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = win::SystemErrorText(::GetLastError());
        return false;
    }
    // Windows gives an ordinary program no flush of a folder's entries (FlushFileBuffers takes
    // files, and whole volumes only with administrator rights); NTFS logs the rename itself.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;

    // FlushFileBuffers needs write access; sharing everything keeps other readers undisturbed.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = win::SystemErrorText(::GetLastError());
        return false;
    }
    const bool ok = ::FlushFileBuffers(file) != 0;
    if (!ok) reason = win::SystemErrorText(::GetLastError());
    ::CloseHandle(file);
    return ok;
}

}  // namespace joycon::webgui
