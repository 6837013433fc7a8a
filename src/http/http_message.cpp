/*
 * Builds the JSON responses and the response head. The head covers everything up to the blank
 * line; the caller appends the body.
 */
#include "http/http_message.h"

#include <nlohmann/json.hpp>

namespace joycon::webgui {

HttpResponse MakeErrorResponse(int status, std::string_view message) {
    nlohmann::json body = {{"error", std::string(message)}, {"ok", false}};
    HttpResponse response;
    response.status = status;
    // Parser messages quote raw body bytes, which need not be UTF-8.
    response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

HttpResponse MakeJsonResponse(std::string body) {
    HttpResponse response;
    response.body = std::move(body);
    return response;
}

std::string FormatResponseHead(const HttpResponse& response) {
    std::string head = "HTTP/1.1 ";
    head += std::to_string(response.status);
    // Only 200 gets "OK"; any other status, even another 2xx, reads "Error", as in "HTTP/1.1 404
    // Error".
    head += response.status == 200 ? " OK\r\n" : " Error\r\n";
    head += "Content-Type: ";
    head += response.contentType;
    head += "\r\nContent-Length: ";
    // Counts bytes, not characters, and is fixed here: the body must not change between this call
    // and the send.
    head += std::to_string(response.body.size());
    head += "\r\nConnection: close\r\n\r\n";
    return head;
}

}  // namespace joycon::webgui
