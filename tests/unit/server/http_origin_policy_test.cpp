/*
 * Runs a table of requests through RefuseForeignRequest and checks which are let through for a
 * server on a given port. Host decides for every method when it is present, while Origin and
 * Sec-Fetch-Site matter only for POST. A refusal comes back as a finished 403 response; an empty
 * result means the request may go on.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/http_origin_policy.h"

using namespace joycon::webgui;

namespace {

// An absent header and an empty one are different cases: a request without Host is let through,
// one with an empty Host is refused.
struct Case {
    const char* method;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> secFetchSite;
    bool allowed;
};

}  // namespace

TEST(HttpOriginPolicy, HostAndOriginRules) {
    const std::uint16_t port = 4321;
    const Case cases[] = {
        // Neither header: a host application or curl.
        {"POST", std::nullopt, std::nullopt, std::nullopt, true},
        {"GET", "127.0.0.1:4321", std::nullopt, std::nullopt, true},
        {"GET", "localhost:4321", std::nullopt, std::nullopt, true},
        {"GET", "LocalHost:4321", std::nullopt, std::nullopt, true},
        {"GET", "[::1]:4321", std::nullopt, std::nullopt, true},
        // DNS rebinding and wrong ports.
        {"GET", "evil.example:4321", std::nullopt, std::nullopt, false},
        {"GET", "127.0.0.1:4322", std::nullopt, std::nullopt, false},
        {"GET", "127.0.0.1", std::nullopt, std::nullopt, false},
        {"GET", "", std::nullopt, std::nullopt, false},
        {"GET", "127.0.0.1:43210", std::nullopt, std::nullopt, false},
        // The page's own POSTs.
        {"POST", "127.0.0.1:4321", "http://127.0.0.1:4321", "same-origin", true},
        {"POST", "localhost:4321", "http://localhost:4321", std::nullopt, true},
        {"POST", std::nullopt, "http://[::1]:4321", std::nullopt, true},
        // Cross-site POSTs.
        {"POST", "127.0.0.1:4321", "http://evil.example", "cross-site", false},
        {"POST", "127.0.0.1:4321", std::nullopt, "cross-site", false},
        {"POST", "127.0.0.1:4321", "http://localhost:4321", std::nullopt, false},
        {"POST", "127.0.0.1:4321", "https://127.0.0.1:4321", std::nullopt, false},
        {"POST", "127.0.0.1:4321", "null", std::nullopt, false},
        {"POST", "127.0.0.1:4321", "http://127.0.0.1:4321/", std::nullopt, false},
        {"POST", std::nullopt, "http://evil.example", std::nullopt, false},
        {"POST", std::nullopt, "http://", std::nullopt, false},
        // Only POST is checked for its origin; reading is guarded by Host alone.
        {"GET", "127.0.0.1:4321", "http://evil.example", "cross-site", true},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.method = c.method;
        // The path is the same in every row, so only the method and the three headers can change
        // the outcome.
        request.path = "/api/quit";
        request.host = c.host;
        request.origin = c.origin;
        request.secFetchSite = c.secFetchSite;
        const auto refused = RefuseForeignRequest(request, port);
        EXPECT_EQ(!refused.has_value(), c.allowed)
            << c.method << " host=" << c.host.value_or("-") << " origin=" << c.origin.value_or("-");
        if (refused) {
            EXPECT_EQ(refused->status, 403);
            EXPECT_NE(refused->body.find("\"ok\":false"), std::string::npos);
        }
    }
}

TEST(HttpOriginPolicy, DefaultPortMayBeLeftOut) {
    HttpRequest request;
    request.method = "GET";
    request.host = "localhost";
    // Port 80 is the default for http, so clients leave it out of Host. A bare "localhost"
    // therefore means port 80 and is refused by a server on 8080.
    EXPECT_FALSE(RefuseForeignRequest(request, 80));
    EXPECT_TRUE(RefuseForeignRequest(request, 8080));
}
