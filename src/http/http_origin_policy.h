#pragma once
// Keeps other web pages out: the server is reachable from any page the user's browser opens, so a
// request naming a foreign Host (DNS rebinding) or a POST from a foreign Origin (cross-site form)
// is refused. Clients that send neither header, such as a host application or curl, pass.

#include <cstdint>
#include <optional>

#include "http/http_message.h"

namespace joycon::webgui {

// A 403 error response for a refused request; nullopt when the request may be served.
std::optional<HttpResponse> RefuseForeignRequest(const HttpRequest& request, std::uint16_t port);

}  // namespace joycon::webgui
