/*
 * Decides from the method and three optional headers whether a parsed request may be served. A
 * Host that is present must name this server for every method; a POST must also pass the
 * Sec-Fetch-Site and Origin checks.
 */
#include "http/http_origin_policy.h"

#include "http/http_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace joycon::webgui {

namespace {

// Compares the whole text including the port: for port 8080, "LOCALHOST:8080" passes but
// "localhost" does not.
bool IsAllowedHost(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    for (std::string_view name : std::array<std::string_view, 3>{"127.0.0.1", "localhost", "[::1]"}) {
        if (EqualsIgnoreAsciiCase(host, std::string(name) + suffix)) return true;
        // A browser leaves the default port out of Host.
        if (port == 80 && EqualsIgnoreAsciiCase(host, name)) return true;
    }
    return false;
}

}  // namespace

std::optional<HttpResponse> RefuseForeignRequest(const HttpRequest& request, std::uint16_t port) {
    if (request.host && !IsAllowedHost(*request.host, port)) return MakeErrorResponse(403, "Host not allowed.");
    // Other methods skip the checks below, so actions that change something must be accepted only
    // as POST.
    if (request.method != "POST") return std::nullopt;

    const HttpResponse refused = MakeErrorResponse(403, "Cross-origin request refused.");
    if (request.secFetchSite && EqualsIgnoreAsciiCase(*request.secFetchSite, "cross-site")) return refused;
    if (request.origin) {
        constexpr std::string_view scheme = "http://";
        const std::string_view origin = *request.origin;
        // Also refuses "null", which browsers send for opaque origins, and any https origin.
        if (origin.size() <= scheme.size() || !EqualsIgnoreAsciiCase(origin.substr(0, scheme.size()), scheme)) return refused;
        const std::string_view originHost = origin.substr(scheme.size());
        if (request.host ? !EqualsIgnoreAsciiCase(originHost, *request.host) : !IsAllowedHost(originHost, port)) {
            return refused;
        }
    }
    return std::nullopt;
}

}  // namespace joycon::webgui
