#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1: one request and one response per connection, each
// connection on a thread of its own that the server owns.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/http_limits.h"
#include "http/http_message.h"
#include "http/socket_api.h"

namespace joycon::webgui {

class HttpServer {
public:
    // Called on a connection's thread for every request that passed the Host and Origin rules.
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpServer(SocketApi& sockets, Handler handler);
    // Stops, wakes connections that are still reading and waits for every connection thread.
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void SetLimits(const HttpLimits& limits);  // takes effect at the next Start

    bool Start(std::uint16_t port, std::string& error);
    // Stops accepting and joins the accept thread; accepted connections finish on their own.
    void Stop();
    std::uint16_t Port() const { return port_.load(); }
    bool Running() const { return running_.load(); }

private:
    struct Connection {
        std::thread thread;
        SocketHandle socket = kNoSocket;  // kNoSocket once the connection has let go of it
        bool finished = false;
    };

    void AcceptLoop(SocketHandle listener, HttpLimits limits);
    void Admit(SocketHandle socket, const HttpLimits& limits);
    void Serve(Connection& connection, SocketHandle socket, const HttpLimits& limits,
               std::chrono::steady_clock::time_point accepted);
    void Answer(SocketHandle socket, const HttpResponse& response);
    void Drain(SocketHandle socket, const HttpLimits& limits);
    void RefuseBusy(SocketHandle socket);
    void ReapFinished();

    SocketApi& sockets_;
    Handler handler_;
    HttpLimits limits_;

    std::atomic<bool> running_{false};
    std::atomic<std::uint16_t> port_{0};
    SocketHandle listenSocket_ = kNoSocket;
    bool socketsStarted_ = false;
    std::thread acceptThread_;

    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::size_t activeConnections_ = 0;
};

}  // namespace joycon::webgui
