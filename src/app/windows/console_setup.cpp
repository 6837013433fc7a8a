#include <windows.h>

#include <cstdio>
#include <iostream>

#include "app/os_services.h"

namespace joycon::app {
namespace {

bool IsSet(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void SetupConsole() {
    // A stream the parent redirected stays where it points; only the others go to the console.
    const bool outputSet = IsSet(STD_OUTPUT_HANDLE);
    const bool errorSet = IsSet(STD_ERROR_HANDLE);
    const bool inputSet = IsSet(STD_INPUT_HANDLE);
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && !AllocConsole()) return;
    SetConsoleTitleW(L"TarnwickMapper");
    FILE* reopened = nullptr;
    if (!outputSet) reopened = std::freopen("CONOUT$", "w", stdout);
    if (!errorSet) reopened = std::freopen("CONOUT$", "w", stderr);
    if (!inputSet) reopened = std::freopen("CONIN$", "r", stdin);
    (void)reopened;
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::cin.clear();
    std::wcout.clear();
    std::wcerr.clear();
    std::wcin.clear();
}

}  // namespace joycon::app
