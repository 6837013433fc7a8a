#pragma once
// What one local client may cost the server before it is answered with an error or dropped.

#include <chrono>
#include <cstddef>

namespace joycon::webgui {

struct HttpLimits {
    std::size_t maxHeaderBytes = 16 * 1024;        // request line and headers, blank line included: 431
    std::size_t maxBodyBytes = 1024 * 1024;        // announced Content-Length: 413
    std::chrono::milliseconds idleTimeout{10000};  // a connection silent this long is closed
    // Header and body must have arrived this long after the connection was accepted, however
    // steadily they trickle in; otherwise it is closed.
    std::chrono::milliseconds requestDeadline{10000};
    std::size_t maxConnections = 64;               // served at once; the next one gets 503
};

}  // namespace joycon::webgui
