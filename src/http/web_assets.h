#pragma once
// The page's five files, compiled into the program at build time and served byte for byte.

#include <cstdint>
#include <span>
#include <string_view>

#include "http/http_message.h"

namespace joycon::webgui {

struct EmbeddedAsset {
    std::string_view name;  // "index.html", "app.js", ...
    std::span<const std::uint8_t> bytes;
};

// The table, in name order; generated from web/ by the build (cmake/embed_web_assets.cmake).
std::span<const EmbeddedAsset> EmbeddedAssets();

// 200 with the asset's bytes and MimeTypeForPath(name); 404 "File not found." when no row has
// exactly that name.
HttpResponse ServeAsset(std::string_view name);

}  // namespace joycon::webgui
