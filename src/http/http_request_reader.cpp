/*
 * Collects the bytes of a connection until one request is whole, then parses it. Append looks for
 * the blank line, has Content-Length read once when the header block is complete, and from then on
 * only compares sizes. Parse goes over the same buffer again and can also be used after the peer
 * closed early. Both walk the header lines through one helper, so they agree on what counts as a
 * header.
 */
#include "http/http_request_reader.h"

#include "http/http_text.h"

#include <algorithm>
#include <functional>

namespace joycon::webgui {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::string_view TrimSpace(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Calls visit(name, value) for every "name: value" line of the header lines in block.
void ForEachHeader(std::string_view block, const std::function<void(std::string_view, std::string_view)>& visit) {
    // The last line may lack its line break; find then gives npos, the whole rest is the line and
    // the block becomes empty, which ends the loop.
    while (!block.empty()) {
        const std::size_t end = block.find(kLineEnd);
        const std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + kLineEnd.size());
        const std::size_t colon = line.find(':');
        // Lines without a name before a colon are skipped, not refused.
        if (colon == std::string_view::npos || colon == 0) continue;
        visit(line.substr(0, colon), TrimSpace(line.substr(colon + 1)));
    }
}

}  // namespace

HttpRequestReader::State HttpRequestReader::Append(std::string_view bytes) {
    // Complete and Rejected are final: later bytes are not even stored.
    if (state_ != State::NeedMore) return state_;
    // The four-byte terminator may be split between two calls, so the search restarts three bytes
    // before the old end. With 100 bytes held, ending in "\r\n\r", a lone "\n" is found by
    // searching from 97. This must be computed before the append.
    const std::size_t searchFrom = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
    buffer_.append(bytes);

    if (headerEnd_ == std::string::npos) {
        headerEnd_ = buffer_.find(kHeaderEnd, searchFrom);
        // Until the terminator is found, everything buffered counts as header. Afterwards, body
        // bytes that came in the same chunk are left out of the count.
        const std::size_t headerBytes =
            headerEnd_ == std::string::npos ? buffer_.size() : headerEnd_ + kHeaderEnd.size();
        if (headerBytes > limits_.maxHeaderBytes) {
            rejection_ = MakeErrorResponse(431, "Request header too large.");
            return state_ = State::Rejected;
        }
        if (headerEnd_ == std::string::npos) return state_;
        InspectHeaderBlock();
        if (rejection_) return state_ = State::Rejected;
    }

    // Without Content-Length nothing more is awaited, so the request is complete as soon as its
    // headers are.
    const std::size_t wanted = headerEnd_ + kHeaderEnd.size() + contentLength_.value_or(0);
    if (buffer_.size() >= wanted) state_ = State::Complete;
    return state_;
}

// Runs once, after headerEnd_ is set, so a line break is sure to be found. Leaves either
// contentLength_ or rejection_ set, or neither when the header is absent.
void HttpRequestReader::InspectHeaderBlock() {
    const std::size_t lineEnd = buffer_.find(kLineEnd);
    const std::size_t first = lineEnd + kLineEnd.size();
    // With no header lines the first line break is part of the terminator: for "GET /
    // HTTP/1.1\r\n\r\n" headerEnd_ is 14 and first is 16, and the subtraction would wrap around.
    const std::string_view block =
        first <= headerEnd_ ? std::string_view(buffer_).substr(first, headerEnd_ - first) : std::string_view{};

    ForEachHeader(block, [this](std::string_view name, std::string_view value) {
        if (rejection_ || !EqualsIgnoreAsciiCase(name, "Content-Length")) return;
        const bool digits = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (!digits) {
            rejection_ = MakeErrorResponse(400, "Invalid Content-Length.");
            return;
        }
        std::size_t length = 0;
        for (char c : value) {
            length = length * 10 + static_cast<std::size_t>(c - '0');
            // Tested after each digit, so a long run of digits is refused early instead of
            // overflowing. At the default limit of 1048576, "1048577" passes as 104857 and fails
            // on its last digit.
            if (length > limits_.maxBodyBytes) {
                rejection_ = MakeErrorResponse(413, "Request body too large.");
                return;
            }
        }
        // Repeats are compared as numbers: "5" and "05" agree, 5 and 6 are refused because the end
        // of the body would be ambiguous.
        if (contentLength_ && *contentLength_ != length) {
            rejection_ = MakeErrorResponse(400, "Invalid Content-Length.");
            return;
        }
        contentLength_ = length;
    });
}

std::variant<HttpRequestReader::NoRequest, HttpRequest, HttpResponse> HttpRequestReader::Parse() const {
    const std::size_t lineEnd = buffer_.find(kLineEnd);
    if (buffer_.size() < 2 || lineEnd == std::string::npos) return NoRequest{};

    HttpRequest request;
    std::string_view line = std::string_view(buffer_).substr(0, lineEnd);
    // Takes the next word off the front of line. The views point into buffer_, so they are copied
    // into the request before it is returned.
    const auto nextWord = [&line]() {
        const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
        while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
        std::size_t n = 0;
        while (n < line.size() && !isSpace(line[n])) ++n;
        const std::string_view word = line.substr(0, n);
        line.remove_prefix(n);
        return word;
    };
    request.method = nextWord();
    const std::string_view target = nextWord();
    if (request.method.empty() || target.empty()) return MakeErrorResponse(400, "Malformed request line.");
    // For "/a?x=1" this keeps "/a"; without a '?' find gives npos and the whole target is kept.
    request.path = target.substr(0, target.find('?'));

    const std::size_t first = lineEnd + kLineEnd.size();
    // If the peer closed before the blank line, the header lines that did arrive are still read
    // and the body stays empty.
    const std::size_t blockEnd = headerEnd_ == std::string::npos ? buffer_.size() : headerEnd_;
    const std::string_view block =
        first <= blockEnd ? std::string_view(buffer_).substr(first, blockEnd - first) : std::string_view{};
    bool duplicate = false;
    ForEachHeader(block, [&](std::string_view name, std::string_view value) {
        std::optional<std::string>* slot = nullptr;
        if (EqualsIgnoreAsciiCase(name, "Host")) slot = &request.host;
        else if (EqualsIgnoreAsciiCase(name, "Origin")) slot = &request.origin;
        else if (EqualsIgnoreAsciiCase(name, "Sec-Fetch-Site")) slot = &request.secFetchSite;
        if (!slot) return;
        // A second Host, Origin or Sec-Fetch-Site is refused even if its value is the same, so the
        // origin rules never have to choose between two.
        if (slot->has_value()) duplicate = true;
        *slot = std::string(value);
    });
    if (duplicate) return MakeErrorResponse(400, "Repeated request header.");

    if (headerEnd_ != std::string::npos) {
        // The terminator lies wholly inside the buffer, so start is at most its size and substr
        // cannot throw.
        const std::size_t start = headerEnd_ + kHeaderEnd.size();
        // Without Content-Length whatever came along with the headers is the body.
        request.body = buffer_.substr(start, contentLength_.value_or(std::string::npos));
        // The client closed before sending all it announced: an interrupted upload must not act.
        if (contentLength_ && request.body.size() < *contentLength_) {
            return MakeErrorResponse(400, "Incomplete request body.");
        }
    }
    return request;
}

}  // namespace joycon::webgui
