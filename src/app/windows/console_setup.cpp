#include <windows.h>

#include <cstdio>
#include <iostream>

#include "app/os_services.h"

namespace joycon::app {
namespace {

bool IsSet(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

void SetupConsole() {
    // A stream the parent redirected stays where it points; only the others go to the console.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const bool outputSet = IsSet(output);
    const bool errorSet = IsSet(error);
    const bool inputSet = IsSet(input);
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && !AllocConsole()) return;
    // Taking a console points the system's standard handles at it, redirected or not: a piped
    // standard input would no longer be read for the Enter that stops the program.
    if (outputSet) SetStdHandle(STD_OUTPUT_HANDLE, output);
    if (errorSet) SetStdHandle(STD_ERROR_HANDLE, error);
    if (inputSet) SetStdHandle(STD_INPUT_HANDLE, input);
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
