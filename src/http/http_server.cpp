#include "http/http_server.h"

#include <chrono>
#include <system_error>
#include <variant>
#include <vector>

#include "http/http_origin_policy.h"
#include "http/http_request_reader.h"

namespace joycon::webgui {

namespace {

constexpr std::size_t kReceiveChunk = 4096;
// After refusing a request the rest of it is read and dropped for a moment, so that closing with
// unread bytes does not reset the connection before the client has read the answer.
constexpr std::chrono::milliseconds kDrainWait{500};

int Milliseconds(std::chrono::milliseconds d) { return static_cast<int>(d.count()); }

}  // namespace

HttpServer::HttpServer(SocketApi& sockets, Handler handler) : sockets_(sockets), handler_(std::move(handler)) {}

HttpServer::~HttpServer() {
    Stop();
    std::list<std::unique_ptr<Connection>> remaining;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto& connection : connections_) {
            if (connection->socket != kNoSocket) sockets_.Shutdown(connection->socket);
        }
        remaining.swap(connections_);
    }
    for (auto& connection : remaining) {
        if (connection->thread.joinable()) connection->thread.join();
    }
}

void HttpServer::SetLimits(const HttpLimits& limits) { limits_ = limits; }

bool HttpServer::Start(std::uint16_t port, std::string& error) {
    if (running_.load()) {
        error = "Web GUI server is already running.";
        return false;
    }
    if (!socketsStarted_) {
        if (!sockets_.Startup()) {
            error = "WSAStartup failed.";
            return false;
        }
        socketsStarted_ = true;
    }
    const SocketHandle listener = sockets_.CreateTcp();
    if (listener == kNoSocket) {
        error = "Failed to create socket.";
        return false;
    }
    sockets_.SetReuseAddress(listener);
    if (!sockets_.BindLoopback(listener, port)) {
        error = "Failed to bind localhost port.";
        sockets_.Close(listener);
        return false;
    }
    if (!sockets_.Listen(listener)) {
        error = "Failed to listen on localhost port.";
        sockets_.Close(listener);
        return false;
    }
    if (const auto bound = sockets_.LocalPort(listener)) port = *bound;

    listenSocket_ = listener;
    port_.store(port);
    running_.store(true);
    try {
        acceptThread_ = std::thread(&HttpServer::AcceptLoop, this, listener, limits_);
    } catch (...) {
        running_.store(false);
        sockets_.Close(listener);
        listenSocket_ = kNoSocket;
        throw;
    }
    error.clear();
    return true;
}

void HttpServer::Stop() {
    running_.exchange(false);
    if (listenSocket_ != kNoSocket) sockets_.Shutdown(listenSocket_);
    if (acceptThread_.joinable()) acceptThread_.join();
    // Closed only after the accept thread is gone, so its handle cannot be reused under it.
    if (listenSocket_ != kNoSocket) {
        sockets_.Close(listenSocket_);
        listenSocket_ = kNoSocket;
    }
    if (socketsStarted_) {
        sockets_.Cleanup();
        socketsStarted_ = false;
    }
    ReapFinished();
}

void HttpServer::AcceptLoop(SocketHandle listener, HttpLimits limits) {
    while (running_.load()) {
        const SocketHandle socket = sockets_.Accept(listener);
        if (socket == kNoSocket) {
            if (!running_.load()) break;
            // Out of descriptors, for instance: give the connections a moment to end.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!running_.load()) {
            sockets_.Close(socket);
            break;
        }
        Admit(socket, limits);
    }
}

void HttpServer::Admit(SocketHandle socket, const HttpLimits& limits) {
    ReapFinished();
    sockets_.SetSendTimeout(socket, Milliseconds(limits.idleTimeout));
    std::unique_lock lock(connectionsMutex_);
    if (activeConnections_ >= limits.maxConnections) {
        lock.unlock();
        RefuseBusy(socket);
        return;
    }
    auto& connection = *connections_.emplace_back(std::make_unique<Connection>());
    connection.socket = socket;
    try {
        connection.thread =
            std::thread(&HttpServer::Serve, this, std::ref(connection), socket, limits, std::chrono::steady_clock::now());
        ++activeConnections_;
    } catch (const std::system_error&) {
        connections_.pop_back();
        lock.unlock();
        RefuseBusy(socket);
    }
}

void HttpServer::RefuseBusy(SocketHandle socket) {
    // Whatever of the request is already here is read first, so that closing does not reset the
    // connection under the answer. The accept thread does not wait for more.
    char scratch[kReceiveChunk];
    for (int i = 0; i < 16 && sockets_.Receive(socket, scratch, sizeof scratch, 0).status == ReceiveStatus::Data; ++i) {
    }
    Answer(socket, MakeErrorResponse(503, "Too many connections."));
    sockets_.ShutdownSend(socket);
    sockets_.Close(socket);
}

void HttpServer::Serve(Connection& connection, SocketHandle socket, const HttpLimits& limits,
                       std::chrono::steady_clock::time_point accepted) {
    HttpRequestReader reader(limits);
    std::vector<char> chunk(kReceiveChunk);
    bool silent = false;
    const auto deadline = accepted + limits.requestDeadline;
    while (reader.CurrentState() == HttpRequestReader::State::NeedMore) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            silent = true;
            break;
        }
        const ReceiveResult received =
            sockets_.Receive(socket, chunk.data(), chunk.size(), Milliseconds(std::min(limits.idleTimeout, left)));
        if (received.status != ReceiveStatus::Data) {
            silent = received.status == ReceiveStatus::TimedOut;
            break;
        }
        reader.Append(std::string_view(chunk.data(), received.bytes));
    }

    HttpResponse response;
    bool answer = false;
    if (reader.CurrentState() == HttpRequestReader::State::Rejected) {
        Answer(socket, *reader.Rejection());
        Drain(socket, limits);
    } else if (!silent) {
        auto parsed = reader.Parse();
        if (auto* error = std::get_if<HttpResponse>(&parsed)) {
            response = std::move(*error);
            answer = true;
        } else if (auto* request = std::get_if<HttpRequest>(&parsed)) {
            if (auto refused = RefuseForeignRequest(*request, port_.load())) {
                response = std::move(*refused);
            } else {
                try {
                    response = handler_(*request);
                } catch (const std::exception&) {
                    response = MakeErrorResponse(500, "Internal server error.");
                }
            }
            answer = true;
        }
    }
    if (answer) Answer(socket, response);

    {
        std::lock_guard lock(connectionsMutex_);
        connection.socket = kNoSocket;
    }
    sockets_.Close(socket);
    if (response.afterClose) response.afterClose();

    std::lock_guard lock(connectionsMutex_);
    connection.finished = true;
    --activeConnections_;
}

void HttpServer::Answer(SocketHandle socket, const HttpResponse& response) {
    const std::string head = FormatResponseHead(response);
    sockets_.Send(socket, head.data(), head.size());
    if (!response.body.empty()) sockets_.Send(socket, response.body.data(), response.body.size());
}

void HttpServer::Drain(SocketHandle socket, const HttpLimits& limits) {
    sockets_.ShutdownSend(socket);
    std::vector<char> chunk(kReceiveChunk);
    std::size_t dropped = 0;
    const int wait = Milliseconds(std::min(limits.idleTimeout, kDrainWait));
    while (dropped <= limits.maxBodyBytes + limits.maxHeaderBytes) {
        const ReceiveResult received = sockets_.Receive(socket, chunk.data(), chunk.size(), wait);
        if (received.status != ReceiveStatus::Data) break;
        dropped += received.bytes;
    }
}

void HttpServer::ReapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if ((*it)->finished) finished.splice(finished.end(), connections_, it);
            it = next;
        }
    }
    for (auto& connection : finished) connection->thread.join();
}

}  // namespace joycon::webgui
