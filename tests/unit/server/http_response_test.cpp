/*
 * Checks what the server sends back, from the exact bytes of the response head to the JSON of
 * error bodies, the content type chosen for a name and the embedded page files. ServeAsset ties
 * these together: it looks a name up in the table, takes its type from MimeTypeForPath, and
 * answers an unknown name with the same 404 body as MakeErrorResponse.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/http_message.h"
#include "http/mime_types.h"
#include "http/web_assets.h"

using namespace joycon::webgui;

TEST(HttpResponse, HeadBytes) {
    HttpResponse ok = MakeJsonResponse(R"({"ok":true})");
    EXPECT_EQ(FormatResponseHead(ok),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 11\r\n"
              "Connection: close\r\n\r\n");

    const HttpResponse notFound = MakeErrorResponse(404, "File not found.");
    EXPECT_EQ(notFound.body, R"({"error":"File not found.","ok":false})");
    EXPECT_EQ(notFound.body.size(), 38u);
    EXPECT_EQ(FormatResponseHead(notFound).substr(0, 27), "HTTP/1.1 404 Error\r\nContent");

    for (int status : {400, 403, 413, 431, 500, 503}) {
        // 20 characters are the whole status line with its line break. The reason is the word
        // "Error" for each of these codes.
        EXPECT_EQ(FormatResponseHead(MakeErrorResponse(status, "x")).substr(0, 20),
                  "HTTP/1.1 " + std::to_string(status) + " Error\r\n");
    }
}

TEST(HttpResponse, ErrorMessageThatIsNotUtf8StillMakesJson) {
    // Parser messages quote the offending body bytes.
    const HttpResponse response = MakeErrorResponse(400, "last read: '\xff\xfe'");
    // Neither 0xFF nor 0xFE can occur in UTF-8, so each becomes one U+FFFD, which is EF BF BD in
    // bytes.
    EXPECT_EQ(response.body, "{\"error\":\"last read: '\xEF\xBF\xBD\xEF\xBF\xBD'\",\"ok\":false}");
}

TEST(MimeTypes, ByExactExtension) {
    // Case counts, only the last dot of the last path part starts an extension, and a name that
    // begins with its only dot has none.
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"app.js", "application/javascript; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"a.b.json", "application/json; charset=utf-8"},
        {"img.avif", "image/avif"},
        {"INDEX.HTML", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {".html", "application/octet-stream"},
        {"dir/.js", "application/octet-stream"},
        {"dir.js/file", "application/octet-stream"},
        {"x.", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(MimeTypeForPath(c.name), c.type) << c.name;
}

TEST(WebAssets, TableIsSortedAndServedByteForByte) {
    const auto assets = EmbeddedAssets();
    // An empty table would let both loops below pass without checking anything.
    ASSERT_FALSE(assets.empty());
    // Strictly less, so a duplicate name fails as well as a wrong order.
    for (std::size_t i = 1; i < assets.size(); ++i) EXPECT_LT(assets[i - 1].name, assets[i].name);

    for (const EmbeddedAsset& asset : assets) {
        const HttpResponse response = ServeAsset(asset.name);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.contentType, MimeTypeForPath(asset.name));
        // The build embeds only files the server has a type for: a browser runs no module script
        // served as octet-stream.
        EXPECT_NE(response.contentType, "application/octet-stream") << asset.name;
        // Built from pointer and size, so a zero byte inside a file does not end the comparison
        // early.
        EXPECT_EQ(response.body, std::string(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size()));
    }
    // Names must match exactly: wrong case, a leading slash and an empty name all miss.
    for (const char* missing : {"INDEX.HTML", "/index.html", "", "config.json"}) {
        const HttpResponse response = ServeAsset(missing);
        EXPECT_EQ(response.status, 404) << missing;
        EXPECT_EQ(response.body, R"({"error":"File not found.","ok":false})");
    }
}
