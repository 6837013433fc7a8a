/*
 * Feeds requests to HttpRequestReader in pieces and checks the state after each Append, then what
 * Parse makes of the bytes. Append reports whether more is needed, the request is complete or it
 * is rejected, and after a rejection the error response is in Rejection. Parse may also be called
 * on an unfinished request, as happens when the peer closes early, and gives a request, an error
 * response or NoRequest.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "http/http_request_reader.h"

using joycon::webgui::HttpLimits;
using joycon::webgui::HttpRequest;
using joycon::webgui::HttpRequestReader;
using joycon::webgui::HttpResponse;
using State = HttpRequestReader::State;

namespace {

// A failed EXPECT does not stop the test, so an empty request is returned instead of letting
// std::get throw on the wrong alternative.
HttpRequest ParseOk(const HttpRequestReader& reader) {
    auto parsed = reader.Parse();
    EXPECT_TRUE(std::holds_alternative<HttpRequest>(parsed));
    return std::holds_alternative<HttpRequest>(parsed) ? std::get<HttpRequest>(parsed) : HttpRequest{};
}

// The state from Append is ignored and Parse is called in any case, so this serves both complete
// requests and ones that break off.
HttpResponse ParseError(const std::string& bytes) {
    HttpRequestReader reader(HttpLimits{});
    reader.Append(bytes);
    auto parsed = reader.Parse();
    EXPECT_TRUE(std::holds_alternative<HttpResponse>(parsed)) << bytes;
    return std::holds_alternative<HttpResponse>(parsed) ? std::get<HttpResponse>(parsed) : HttpResponse{};
}

}  // namespace

TEST(HttpRequestReader, WaitsForTheAnnouncedBodyWhateverTheHeaderCase) {
    for (const std::string name : {"Content-Length", "content-length", "CONTENT-LENGTH"}) {
        HttpRequestReader reader(HttpLimits{});
        // The blanks around 12 must be trimmed. The header block is still open here, since its
        // blank line comes with the next piece.
        EXPECT_EQ(reader.Append("POST /api/config/replace?x=1 HTTP/1.1\r\n" + name + ":  12 \r\n"), State::NeedMore);
        // The body so far is 5 of the 12 announced bytes; the next piece brings the other 7.
        EXPECT_EQ(reader.Append("\r\n{\"a\":"), State::NeedMore) << name;
        EXPECT_EQ(reader.Append("123456}"), State::Complete) << name;
        const HttpRequest request = ParseOk(reader);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/config/replace");
        EXPECT_EQ(request.body, "{\"a\":123456}");
    }
}

TEST(HttpRequestReader, HeaderEndSplitAcrossReceives) {
    HttpRequestReader reader(HttpLimits{});
    // The closing \r\n\r\n is spread over three pieces, so the search for it must also look across
    // the borders between them.
    EXPECT_EQ(reader.Append("GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r"), State::NeedMore);
    EXPECT_EQ(reader.Append("\n\r"), State::NeedMore);
    EXPECT_EQ(reader.Append("\n"), State::Complete);
    EXPECT_EQ(ParseOk(reader).host, "127.0.0.1:1");
}

TEST(HttpRequestReader, ContentLengthOnlyCountsAsAHeader) {
    // The text inside a body or inside another header's name is not the header.
    HttpRequestReader reader(HttpLimits{});
    // Taking either text for the header would leave the reader waiting for 50 or 99 bytes. Without
    // a length the request is complete at the blank line, and bytes that came along with it still
    // become the body.
    EXPECT_EQ(reader.Append("POST /x HTTP/1.1\r\nX-Content-Length: 50\r\n\r\nContent-Length: 99\r\n"), State::Complete);
    EXPECT_EQ(ParseOk(reader).body, "Content-Length: 99\r\n");
}

TEST(HttpRequestReader, BodyIsCutToContentLength) {
    HttpRequestReader reader(HttpLimits{});
    EXPECT_EQ(reader.Append("POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nabcdef"), State::Complete);
    EXPECT_EQ(ParseOk(reader).body, "ab");
}

TEST(HttpRequestReader, RejectsUnusableContentLength) {
    struct Case {
        const char* value;
        int status;
    };
    // 1048577 is one byte over the default body limit. The long run of nines does not fit in 64
    // bits, yet it counts as too large (413) and not as malformed (400).
    for (const Case c : {Case{"abc", 400}, Case{"-5", 400}, Case{"12abc", 400}, Case{"", 400}, Case{"5, 5", 400},
                         Case{"1048577", 413}, Case{"99999999999999999999999999", 413}}) {
        HttpRequestReader reader(HttpLimits{});
        EXPECT_EQ(reader.Append(std::string("POST /x HTTP/1.1\r\nContent-Length: ") + c.value + "\r\n\r\n"),
                  State::Rejected)
            << c.value;
        // ASSERT, because the next line dereferences the rejection.
        ASSERT_TRUE(reader.Rejection());
        EXPECT_EQ(reader.Rejection()->status, c.status) << c.value;
    }
    // Two different lengths leave the end of the body undecided, so the request is rejected
    // instead of picking one.
    HttpRequestReader conflicting(HttpLimits{});
    EXPECT_EQ(conflicting.Append("POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"), State::Rejected);

    HttpRequestReader largest(HttpLimits{});
    // Exactly the limit is accepted, and the reader goes on to wait for the body.
    EXPECT_EQ(largest.Append("POST /x HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n"), State::NeedMore);
}

TEST(HttpRequestReader, HeaderBlockLimit) {
    HttpLimits limits;
    limits.maxHeaderBytes = 64;
    const std::string line = "GET / HTTP/1.1\r\n";

    HttpRequestReader exact(limits);  // 64 bytes including the blank line fit
    // The request line takes 16 bytes, "X: " and the two line breaks 7, so 41 letters fill the 64
    // exactly.
    EXPECT_EQ(exact.Append(line + "X: " + std::string(64 - line.size() - 7, 'a') + "\r\n\r\n"), State::Complete);

    HttpRequestReader over(limits);
    // One letter more makes 65 bytes.
    EXPECT_EQ(over.Append(line + "X: " + std::string(64 - line.size() - 6, 'a') + "\r\n\r\n"), State::Rejected);
    EXPECT_EQ(over.Rejection()->status, 431);

    HttpRequestReader endless(limits);  // no blank line in sight
    EXPECT_EQ(endless.Append(std::string(40, 'a')), State::NeedMore);
    // 80 bytes have come without a blank line. The limit has to apply before the end of the header
    // is found, or such a request could grow without bound.
    EXPECT_EQ(endless.Append(std::string(40, 'a')), State::Rejected);
    EXPECT_EQ(endless.Rejection()->status, 431);
    EXPECT_EQ(endless.Rejection()->body, R"({"error":"Request header too large.","ok":false})");
}

TEST(HttpRequestReader, PartialRequestsAfterThePeerClosed) {
    HttpRequestReader nothing(HttpLimits{});
    // Without a finished request line there is nothing to answer, so Parse gives NoRequest and not
    // an error.
    EXPECT_TRUE(std::holds_alternative<HttpRequestReader::NoRequest>(nothing.Parse()));
    HttpRequestReader noLineBreak(HttpLimits{});
    noLineBreak.Append("GET / HTTP/1.1");
    EXPECT_TRUE(std::holds_alternative<HttpRequestReader::NoRequest>(noLineBreak.Parse()));

    HttpRequestReader lineOnly(HttpLimits{});  // headers never finished: processed without a body
    lineOnly.Append("GET /app.js HTTP/1.1\r\nHost: x");
    const HttpRequest request = ParseOk(lineOnly);
    EXPECT_EQ(request.path, "/app.js");
    EXPECT_EQ(request.host, "x");
    EXPECT_EQ(request.body, "");

    HttpRequestReader shortBody(HttpLimits{});  // body shorter than announced: an interrupted upload
    shortBody.Append("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    const auto parsed = shortBody.Parse();
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(parsed));
    EXPECT_EQ(std::get<HttpResponse>(parsed).status, 400);
    EXPECT_NE(std::get<HttpResponse>(parsed).body.find("Incomplete request body."), std::string::npos);
}

TEST(HttpRequestReader, RequestLineWords) {
    HttpRequestReader reader(HttpLimits{});
    // A tab separates words as a space does, the path ends at the first question mark, and the
    // double slash is kept.
    reader.Append("DELETE\t//x?a?b HTTP/1.1\r\n\r\n");
    const HttpRequest request = ParseOk(reader);
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "//x");

    // In turn: an empty request line, a method without a target, only blanks, and a lone line
    // break with the header block still open.
    for (const std::string bad : {"\r\n\r\n", "GET\r\n\r\n", "   \r\n\r\n", "\r\n"}) {
        const HttpResponse response = ParseError(bad);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, R"({"error":"Malformed request line.","ok":false})");
    }
}

TEST(HttpRequestReader, KeepsOnlyTheHeadersOfTheOriginRules) {
    HttpRequestReader reader(HttpLimits{});
    // Names match in any case, the space after the colon may be missing, and a trailing space is
    // dropped.
    reader.Append("POST / HTTP/1.1\r\nhost:localhost:5\r\nORIGIN: http://localhost:5 \r\nsec-fetch-site: same-origin\r\n\r\n");
    const HttpRequest request = ParseOk(reader);
    EXPECT_EQ(request.host, "localhost:5");
    EXPECT_EQ(request.origin, "http://localhost:5");
    EXPECT_EQ(request.secFetchSite, "same-origin");

    // With two Host headers it would be unclear which one the origin rules should judge.
    EXPECT_EQ(ParseError("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n").status, 400);
}
