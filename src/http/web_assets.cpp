/*
 * Looks up the page's files by exact name in the embedded table and answers with a copy of their
 * bytes, or with a 404.
 */
#include "http/web_assets.h"

#include "http/mime_types.h"

namespace joycon::webgui {

HttpResponse ServeAsset(std::string_view name) {
    for (const EmbeddedAsset& asset : EmbeddedAssets()) {
        if (asset.name != name) continue;
        HttpResponse response;
        response.contentType = MimeTypeForPath(name);
        response.body.assign(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
        return response;
    }
    return MakeErrorResponse(404, "File not found.");
}

}  // namespace joycon::webgui
