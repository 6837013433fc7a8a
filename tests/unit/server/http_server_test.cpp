/*
 * Runs a real HttpServer on a loopback port and talks to it over plain TCP with RawClient. The
 * fixture's handler records each request and echoes it, so a test can see both what the client got
 * and whether the handler was reached at all. Requests refused by the reader, the limits or the
 * origin rules must never show up in that record. The handler runs on the server's threads, so the
 * record is shared under a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/http_server.h"
#include "http/socket_api.h"
#include "raw_client.h"

using namespace joycon::webgui;
using server_test::Exchange;
using server_test::RawClient;

namespace {

// The full reply, compared byte for byte. The message is inserted without escaping, so it must
// contain no quotes or backslashes.
std::string ErrorReply(int status, const std::string& message) {
    const std::string body = R"({"error":")" + message + R"(","ok":false})";
    return "HTTP/1.1 " + std::to_string(status) + " Error\r\nContent-Type: application/json; charset=utf-8\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class HttpServerTest : public ::testing::Test {
protected:
    void StartServer(HttpLimits limits = {}) {
        server_ = std::make_unique<HttpServer>(sockets_, [this](const HttpRequest& request) {
            {
                // Held only while recording, so that handlers for different connections do not
                // wait for each other while they build their answers.
                std::lock_guard lock(mutex_);
                seen_.push_back(request);
                threads_.insert(std::this_thread::get_id());
            }
            // The request has been recorded by now; the server must turn the exception into a 500
            // reply.
            if (request.path == "/throw") throw std::runtime_error("boom");
            HttpResponse response;
            response.contentType = "text/plain";
            response.body = request.method + " " + request.path + " [" + request.body + "]";
            if (request.path == "/after") response.afterClose = [this] { afterClose_ = true; };
            return response;
        });
        server_->SetLimits(limits);
        // Preset so that the check below proves a successful Start clears the text.
        std::string error = "stale";
        // Port 0 lets the system pick a free port, so the number is known only after Start.
        ASSERT_TRUE(server_->Start(0, error));
        EXPECT_EQ(error, "");
        port_ = server_->Port();
        ASSERT_NE(port_, 0);
    }

    // Returns a copy, since a server thread may add to the list as soon as the lock is released.
    std::vector<HttpRequest> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    std::unique_ptr<SocketApi> socketApi_ = MakeSystemSocketApi();
    SocketApi& sockets_ = *socketApi_;
    std::unique_ptr<HttpServer> server_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<HttpRequest> seen_;
    std::set<std::thread::id> threads_;  // that served a request
    // Atomic because the test polls it while the callback may run on another thread.
    std::atomic<bool> afterClose_{false};
};

}  // namespace

TEST_F(HttpServerTest, AnswersOneRequestPerConnection) {
    StartServer();
    EXPECT_EQ(Exchange(port_, "GET /a/b?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
              "GET /a/b []");
}

TEST_F(HttpServerTest, WaitsForABodyThatArrivesLater) {
    StartServer();
    RawClient client(port_);
    client.Send("POST /x HTTP/1.1\r\ncontent-length: 12\r\n\r\n");
    // The pause makes it likely that the server reads the header alone first and must wait for the
    // 12 body bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Send("hello world!");
    EXPECT_NE(client.ReadAll().find("POST /x [hello world!]"), std::string::npos);
}

TEST_F(HttpServerTest, SilentOrEmptyConnectionsGetNoAnswer) {
    HttpLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(100);
    StartServer(limits);
    {
        RawClient client(port_);  // connects and closes at once
    }
    RawClient partial(port_);
    partial.Send("GET / HTTP/1.1\r\n");  // never finished
    // The client waits up to 3000 ms against an idle limit of 100 ms, so an empty result together
    // with ClosedByServer means the server hung up, not that the client gave up.
    EXPECT_EQ(partial.ReadAll(3000), "");
    EXPECT_TRUE(partial.ClosedByServer());
    EXPECT_TRUE(Seen().empty());
}

TEST_F(HttpServerTest, ABodyCutShortIsNotCarriedOut) {
    StartServer();
    RawClient client(port_);
    client.Send("POST /api/autoconnect HTTP/1.1\r\nContent-Length: 16\r\n\r\n{\"enab");
    // Only 6 of the 16 bytes were sent. The half-close tells the server that no more will come,
    // while the reply can still be read.
    client.EndSending();
    EXPECT_EQ(client.ReadAll(), ErrorReply(400, "Incomplete request body."));
    EXPECT_TRUE(Seen().empty());
}

TEST_F(HttpServerTest, ATricklingClientIsClosedAtTheRequestDeadline) {
    HttpLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(400);
    limits.requestDeadline = std::chrono::milliseconds(600);
    StartServer(limits);
    RawClient slow(port_);
    // 71 bytes at 100 ms each would take about 7 seconds, far beyond the 600 ms deadline, and the
    // blank line never comes.
    const std::string request = "GET /slow HTTP/1.1\r\nX-Padding: " + std::string(40, 'a');
    const auto started = std::chrono::steady_clock::now();
    // One byte every 100 ms: never silent for the idle limit, but never done either.
    std::string answer;
    for (std::size_t i = 0; i < request.size() && !slow.ClosedByServer(); ++i) {
        slow.Send(request.substr(i, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A timeout of 0 polls without waiting. This call is also what notices the close and so
        // ends the loop.
        answer += slow.ReadAll(0);
    }
    EXPECT_TRUE(slow.ClosedByServer());
    EXPECT_EQ(answer, "");
    // The bound lies above the 400 ms idle limit, so a close at that limit would fail. It is below
    // 600 because the clock here starts after the connection was made, when the server's may
    // already be running.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(550));
    EXPECT_TRUE(Seen().empty());
}

TEST_F(HttpServerTest, LimitsAnswerInTheErrorShape) {
    StartServer();
    const std::string host = "Host: localhost:" + std::to_string(port_) + "\r\n";
    EXPECT_EQ(Exchange(port_, "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n"),
              ErrorReply(431, "Request header too large."));
    // The length is one byte over the limit, and body bytes follow. Closing a TCP socket with
    // unread data can reset the connection and lose the reply, so this also checks that the reply
    // arrives.
    EXPECT_EQ(Exchange(port_, "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n" + std::string(8000, 'x')),
              ErrorReply(413, "Request body too large."));
    EXPECT_EQ(Exchange(port_, "POST / HTTP/1.1\r\nContent-Length: twelve\r\n\r\n"),
              ErrorReply(400, "Invalid Content-Length."));
    EXPECT_EQ(Exchange(port_, "\r\n\r\n"), ErrorReply(400, "Malformed request line."));
    EXPECT_EQ(Exchange(port_, "GET / HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port_) + "\r\n\r\n"),
              ErrorReply(403, "Host not allowed."));
    EXPECT_EQ(Exchange(port_, "POST /api/quit HTTP/1.1\r\n" + host + "Origin: http://attacker.example\r\n\r\n"),
              ErrorReply(403, "Cross-origin request refused."));
    // Checked before the next request, because /throw does reach the handler.
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(Exchange(port_, "GET /throw HTTP/1.1\r\n\r\n"), ErrorReply(500, "Internal server error."));
}

TEST_F(HttpServerTest, RefusesConnectionsBeyondTheLimit) {
    HttpLimits limits;
    limits.maxConnections = 2;
    StartServer(limits);
    // Two connections that say nothing hold their places until they close.
    auto first = std::make_unique<RawClient>(port_);
    auto second = std::make_unique<RawClient>(port_);
    // Both places are taken, so the third connection gets a reply at once instead of waiting in
    // line.
    EXPECT_EQ(Exchange(port_, "GET /x HTTP/1.1\r\n\r\n"), ErrorReply(503, "Too many connections."));
    first.reset();
    second.reset();
    // The places come free once the server has seen the closes; a loaded machine may take a while.
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A 503 may still come until the places are free. Those attempts do not reach the handler, and
    // the loop stops at the first success, so exactly one request is recorded in the end.
    while (answer.find("GET /x []") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        answer = Exchange(port_, "GET /x HTTP/1.1\r\n\r\n");
        if (answer.find("GET /x []") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(answer.find("GET /x []"), std::string::npos);
    EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(HttpServerTest, AfterCloseRunsOnceTheClientHasItsAnswer) {
    StartServer();
    RawClient client(port_);
    client.Send("GET /after HTTP/1.1\r\n\r\n");
    EXPECT_NE(client.ReadAll().find("GET /after"), std::string::npos);
    EXPECT_TRUE(client.ClosedByServer());
    // The callback runs after the close, so the client can see the connection end before the flag
    // is set; hence the polling.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!afterClose_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(afterClose_);
}

TEST_F(HttpServerTest, StopAndStartOnAnotherPort) {
    StartServer();
    const std::uint16_t old = port_;
    server_->Stop();
    EXPECT_FALSE(server_->Running());
    // Nothing listens on the old port any more, so the connection itself fails.
    EXPECT_FALSE(RawClient(old).Connected());

    std::string error;
    // The same object can be started again after Stop, and again gets its port from the system.
    ASSERT_TRUE(server_->Start(0, error));
    EXPECT_NE(Exchange(server_->Port(), "GET /again HTTP/1.1\r\n\r\n").find("GET /again"), std::string::npos);

    HttpServer other(sockets_, [](const HttpRequest&) { return HttpResponse{}; });
    // The port is held by the running server, so a second one must fail with a message instead of
    // sharing it.
    EXPECT_FALSE(other.Start(server_->Port(), error));
    EXPECT_EQ(error, "Failed to bind localhost port.");
}

TEST_F(HttpServerTest, DestructionWakesConnectionsStillReading) {
    HttpLimits limits;
    limits.idleTimeout = std::chrono::minutes(5);
    StartServer(limits);
    RawClient idle(port_);
    idle.Send("GET / HTTP/1.1\r\n");
    // Gives the server time to accept the connection and start reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto started = std::chrono::steady_clock::now();
    server_.reset();
    // Well below the idle limit of 5 minutes, so passing means that destruction interrupted the
    // read and did not wait it out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
}

// Connection threads are kept for later connections: a run of requests one after another needs
// one, and a slow client still holds only its own while others are answered.
TEST_F(HttpServerTest, WorkersAreReusedAndASlowClientHoldsOnlyItsOwn) {
    StartServer();
    for (int i = 0; i < 50; ++i) {
        // Exchange reads until the server closes, so each request is answered before the next one
        // starts.
        ASSERT_NE(Exchange(port_, "GET /again HTTP/1.1\r\n\r\n").find("GET /again"), std::string::npos) << i;
    }
    {
        // The workers still exist, and the handler changes this set under the same mutex.
        std::lock_guard lock(mutex_);
        // A connection may arrive before the previous worker is back waiting, which starts one
        // more; a thread per connection would make it 50.
        EXPECT_LT(threads_.size(), 10u) << "a new thread per connection";
    }

    RawClient slow(port_);
    // Only the blank line is missing, so the connection keeps its worker while the five others are
    // answered.
    slow.Send("GET /slow HTTP/1.1\r\n");  // and nothing more for now
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(Exchange(port_, "GET /other HTTP/1.1\r\n\r\n").find("GET /other"), std::string::npos) << i;
    }
    slow.Send("\r\n");
    EXPECT_NE(slow.ReadAll().find("GET /slow"), std::string::npos);
}

// One idle worker, then a silent connection and a real request back to back: the request is
// answered while the silent one still waits for its first byte (it is answered too once it speaks),
// not after the silent one's deadline.
TEST_F(HttpServerTest, ARequestRightAfterASilentConnectionIsAnsweredAtOnce) {
    HttpLimits limits;
    // Much longer than the 5 seconds ReadAll waits by default, so a request held up behind the
    // silent connection would fail the test.
    limits.idleTimeout = std::chrono::seconds(60);
    StartServer(limits);
    ASSERT_NE(Exchange(port_, "GET /first HTTP/1.1\r\n\r\n").find("GET /first"), std::string::npos);
    RawClient silent(port_);
    RawClient real(port_);
    real.Send("GET /now HTTP/1.1\r\n\r\n");
    EXPECT_NE(real.ReadAll().find("GET /now"), std::string::npos);
    silent.Send("GET /late HTTP/1.1\r\n\r\n");
    EXPECT_NE(silent.ReadAll().find("GET /late"), std::string::npos);
}
