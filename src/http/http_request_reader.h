#pragma once
// Turns the bytes of one connection into one request: knows when the request is complete, applies
// the size limits, and parses the request line and the few headers the server looks at.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/http_limits.h"
#include "http/http_message.h"

namespace joycon::webgui {

class HttpRequestReader {
public:
    enum class State { NeedMore, Complete, Rejected };

    explicit HttpRequestReader(const HttpLimits& limits) : limits_(limits) {}

    // Adds received bytes. Complete once the header block and the announced body are there;
    // Rejected when a limit is crossed or Content-Length is unusable (see Rejection()).
    State Append(std::string_view bytes);

    State CurrentState() const { return state_; }
    const std::optional<HttpResponse>& Rejection() const { return rejection_; }
    const std::string& Buffer() const { return buffer_; }

    // No request: fewer than 2 bytes or no line break; the connection is closed without an answer.
    struct NoRequest {};
    // Parses what has arrived (all of it, or what came before the peer closed); a body shorter than
    // its Content-Length is refused.
    std::variant<NoRequest, HttpRequest, HttpResponse> Parse() const;

private:
    void InspectHeaderBlock();

    HttpLimits limits_;
    std::string buffer_;
    State state_ = State::NeedMore;
    std::optional<HttpResponse> rejection_;
    std::size_t headerEnd_ = std::string::npos;  // offset of the "\r\n\r\n" ending the headers
    std::optional<std::size_t> contentLength_;
};

}  // namespace joycon::webgui
