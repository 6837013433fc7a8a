#include "http/mime_types.h"

#include <array>
#include <utility>

namespace joycon::webgui {

std::string MimeTypeForPath(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "application/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".avif", "image/avif"},
    }};
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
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
