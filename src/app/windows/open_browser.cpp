#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "app/os_services.h"
#include "common/windows/windows_text.h"

namespace joycon::app {

void OpenInBrowser(const std::string& url) {
    const std::wstring address = win::WideFromUtf8(url);
    if (address.empty()) return;
    // Shell extensions that handle the address may need COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error dialog: failure is ignored. NOASYNC: finish here, since this thread pumps no
    // messages and drops COM right after.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace joycon::app
