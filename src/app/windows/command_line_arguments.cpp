#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>

#include "app/os_services.h"
#include "common/windows/windows_text.h"

namespace joycon::app {
namespace {

UINT savedOutputPage = 0;
UINT savedInputPage = 0;

// The code pages belong to the console, which outlives us: the shell that started the program
// gets its own back.
void RestoreConsolePages() {
    if (savedOutputPage != 0) SetConsoleOutputCP(savedOutputPage);
    if (savedInputPage != 0) SetConsoleCP(savedInputPage);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // argv holds the arguments in the ANSI code page, which loses every character outside it.
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                               &LocalFree);
    if (!wide) return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(win::Utf8FromWide(wide.get()[i]));
    return arguments;
}

void UseUtf8Console() {
    const UINT output = GetConsoleOutputCP();
    const UINT input = GetConsoleCP();
    if (output == 0 && input == 0) return;  // no console: nothing shows our text
    if (output != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) savedOutputPage = output;
    if (input != CP_UTF8 && SetConsoleCP(CP_UTF8)) savedInputPage = input;
    if (savedOutputPage != 0 || savedInputPage != 0) std::atexit(RestoreConsolePages);
}

}  // namespace joycon::app
