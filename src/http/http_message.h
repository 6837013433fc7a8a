#pragma once
// The request a connection yields and the response every handler produces, and their wire form.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace joycon::webgui {

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

struct HttpRequest {
    std::string method;
    std::string path;  // the target up to the first '?'; never percent-decoded
    std::string body;
    // The only headers kept, for the Host and Origin rules; nullopt when absent.
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> secFetchSite;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = kJsonContentType;
    std::string body;
    // Runs on the connection's thread after the response is written and the connection closed.
    std::function<void()> afterClose;
};

// {"error":message,"ok":false}; bytes that are not UTF-8 in message become U+FFFD.
HttpResponse MakeErrorResponse(int status, std::string_view message);

// A 200 response whose body is the compact JSON text given.
HttpResponse MakeJsonResponse(std::string body);

// Status line, Content-Type, Content-Length and "Connection: close", ending with the blank line.
std::string FormatResponseHead(const HttpResponse& response);

}  // namespace joycon::webgui
