#pragma once
// Content types of the served files, chosen by the exact, case-sensitive extension of the name.

#include <string>
#include <string_view>

namespace joycon::webgui {

// "application/octet-stream" for an unknown extension or none. A dot that starts the last path
// component (".hidden") does not begin an extension.
std::string MimeTypeForPath(std::string_view name);

}  // namespace joycon::webgui
