#pragma once
// The application window that has the keyboard focus, as the system names it; automatic profile
// switching matches its rules against these values. Every member is UTF-8 and empty where unknown.

#include <string>

namespace joycon::webgui {

struct FocusedWindow {
    std::string windowClass;  // X11: the class part of WM_CLASS ("Gimp"); Windows: the window class name
    std::string instance;     // X11: the instance part of WM_CLASS ("gimp"); empty on Windows
    std::string title;
    std::string executable;  // the program's file name without its folder: "gimp-2.10", "notepad.exe"

    bool operator==(const FocusedWindow&) const = default;
};

}  // namespace joycon::webgui
