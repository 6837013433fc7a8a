/*
 * Finds a file's content type by its extension, the text from the last dot of the last path
 * component, dot included, in a table that an included macro list fills at compile time.
 */
#include "http/mime_types.h"

#include <utility>

namespace joycon::webgui {

std::string MimeTypeForPath(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
#define JOYCON_MIME_TYPE(extension, type) {extension, type},
#include "http/mime_types.inc"
#undef JOYCON_MIME_TYPE
    };
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // "lib.v2/app.min.js" gives the component "app.min.js" and the extension ".js".
    const std::size_t dot = last.rfind('.');
    if (dot != std::string_view::npos && dot != 0) {
        const std::string_view extension = last.substr(dot);
        for (const auto& [known, type] : kTypes) {
            if (extension == known) return std::string(type);
        }
    }
    return "application/octet-stream";
}

}  // namespace joycon::webgui
