#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1: one request and one response per connection, each
// connection served by a worker thread of its own while it lasts. Workers are kept for the next
// connection instead of ending: starting a thread costs more than serving most requests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http_limits.h"
#include "http/http_message.h"
#include "http/socket_api.h"

namespace joycon::webgui {

class HttpServer {
public:
    // Called on a connection's thread for every request that passed the Host and Origin rules.
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpServer(SocketApi& sockets, Handler handler);
    // Stops, wakes connections that are still reading and waits for every worker.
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
    struct Accepted {
        SocketHandle socket = kNoSocket;
        HttpLimits limits;
        std::chrono::steady_clock::time_point at;
    };

    void AcceptLoop(SocketHandle listener, HttpLimits limits);
    void Admit(SocketHandle socket, const HttpLimits& limits);
    void WorkerLoop();
    void Serve(SocketHandle socket, const HttpLimits& limits, std::chrono::steady_clock::time_point accepted);
    void Answer(SocketHandle socket, const HttpResponse& response);
    void Drain(SocketHandle socket, const HttpLimits& limits);
    void RefuseBusy(SocketHandle socket);

    SocketApi& sockets_;
    Handler handler_;
    HttpLimits limits_;

    std::atomic<bool> running_{false};
    std::atomic<std::uint16_t> port_{0};
    SocketHandle listenSocket_ = kNoSocket;
    bool socketsStarted_ = false;
    std::thread acceptThread_;

    // Connections: counted from accept to close, so the limit covers queued ones too.
    std::mutex connectionsMutex_;
    std::condition_variable connectionQueued_;
    std::deque<Accepted> queue_;
    std::vector<SocketHandle> serving_;  // to wake at destruction
    std::vector<std::thread> workers_;
    std::size_t idleWorkers_ = 0;
    std::size_t activeConnections_ = 0;
    bool closing_ = false;
};

}  // namespace joycon::webgui
