/*
 * Serves HTTP on a loopback port, one request per connection. Start opens the listener and
 * launches the accept thread, which queues each socket for a worker or answers 503; the worker
 * reads, checks, calls the handler, answers and closes. Stop ends accepting only, while the
 * destructor also shuts down the connections being served and joins the workers. The queue, the
 * worker list, the served sockets and the counters are guarded by connectionsMutex_. The listener
 * and the limits have no lock, so Start, Stop and SetLimits must not overlap.
 */
#include "http/http_server.h"

#include <algorithm>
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
    std::vector<std::thread> workers;
    {
        // closing_ is set under the lock so that a worker either sees it before serving or has its
        // socket in serving_ already, to be shut down here.
        std::lock_guard lock(connectionsMutex_);
        closing_ = true;
        for (const SocketHandle socket : serving_) sockets_.Shutdown(socket);
        // Taken out so the joins happen without the lock, which the workers need in order to
        // finish.
        workers.swap(workers_);
    }
    connectionQueued_.notify_all();
    for (auto& worker : workers) worker.join();
}

// Takes effect at the next Start, because the accept thread runs with its own copy.
void HttpServer::SetLimits(const HttpLimits& limits) { limits_ = limits; }

bool HttpServer::Start(std::uint16_t port, std::string& error) {
    if (running_.load()) {
        error = "Web GUI server is already running.";
        return false;
    }
    // Stays set when a later step fails, so a retry does not start the socket library twice and
    // Stop makes one matching Cleanup call.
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
    // Port 0 lets the system choose, and the real number is needed: the Host check compares
    // against port_. If it cannot be read, the requested port is kept.
    if (const auto bound = sockets_.LocalPort(listener)) port = *bound;

    listenSocket_ = listener;
    port_.store(port);
    // Set before the thread exists, since AcceptLoop tests it first and would otherwise end at
    // once.
    running_.store(true);
    try {
        acceptThread_ = std::thread(&HttpServer::AcceptLoop, this, listener, limits_);
    } catch (...) {
        // If the thread cannot be created, the listener is undone so that a later Start is not
        // refused as already running.
        running_.store(false);
        sockets_.Close(listener);
        listenSocket_ = kNoSocket;
        throw;
    }
    error.clear();
    return true;
}

void HttpServer::Stop() {
    // Cleared before the shutdown, so that when Accept fails the loop sees the flag and ends
    // instead of retrying. Without a prior Start, or on a second call, the guards below leave
    // nothing to do.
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
        // A connection accepted while Stop is under way is closed without an answer.
        if (!running_.load()) {
            sockets_.Close(socket);
            break;
        }
        Admit(socket, limits);
    }
}

void HttpServer::Admit(SocketHandle socket, const HttpLimits& limits) {
    // The request deadline counts from here, so time spent in the queue uses it up too.
    const auto accepted = std::chrono::steady_clock::now();
    // Set before the limit check because RefuseBusy also sends, and does so on the accept thread.
    sockets_.SetSendTimeout(socket, Milliseconds(limits.idleTimeout));
    std::unique_lock lock(connectionsMutex_);
    // Counts queued and served connections alike: with the default of 64, the 65th is refused.
    if (activeConnections_ >= limits.maxConnections) {
        // Released first, so the workers are not held up while the refusal is sent.
        lock.unlock();
        RefuseBusy(socket);
        return;
    }
    // Every connection gets a worker of its own, so a slow client never holds up another; one
    // that is waiting idle takes it, else a new one starts.
    if (idleWorkers_ <= queue_.size()) {
        // Reached when every idle worker is already matched by a queued connection: 1 idle and 1
        // queued starts a thread, 1 idle and 0 queued does not.
        try {
            workers_.emplace_back(&HttpServer::WorkerLoop, this);
        } catch (const std::system_error&) {
            lock.unlock();
            RefuseBusy(socket);
            return;
        }
    }
    ++activeConnections_;
    queue_.push_back({socket, limits, accepted});
    lock.unlock();
    connectionQueued_.notify_one();
}

// Holds the lock except while serving or closing a socket. A worker goes back to waiting after
// each connection and ends only once closing_ is set and the queue is empty.
void HttpServer::WorkerLoop() {
    std::unique_lock lock(connectionsMutex_);
    for (;;) {
        ++idleWorkers_;
        connectionQueued_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        --idleWorkers_;
        if (queue_.empty()) return;  // closing, with nothing left to serve
        const Accepted next = queue_.front();
        queue_.pop_front();
        // Connections still queued at shutdown are closed unserved, but each must still be taken
        // off the count.
        if (closing_) {
            --activeConnections_;
            lock.unlock();
            sockets_.Close(next.socket);
            lock.lock();
            continue;
        }
        serving_.push_back(next.socket);
        lock.unlock();
        Serve(next.socket, next.limits, next.at);
        lock.lock();
    }
}

void HttpServer::RefuseBusy(SocketHandle socket) {
    // Whatever of the request is already here is read first, so that closing does not reset the
    // connection under the answer. The accept thread does not wait for more.
    char scratch[kReceiveChunk];
    // A wait of 0 only polls, and 16 rounds of 4096 bytes cap the work at 65536 bytes, so a fast
    // sender cannot hold the accept thread here.
    for (int i = 0; i < 16 && sockets_.Receive(socket, scratch, sizeof scratch, 0).status == ReceiveStatus::Data; ++i) {
    }
    Answer(socket, MakeErrorResponse(503, "Too many connections."));
    sockets_.ShutdownSend(socket);
    sockets_.Close(socket);
}

// Reads until the request is complete, rejected, timed out or cut off by the peer. A timeout
// closes without an answer; after a cut-off, Parse decides whether what arrived is a request, an
// error or nothing.
void HttpServer::Serve(SocketHandle socket, const HttpLimits& limits, std::chrono::steady_clock::time_point accepted) {
    HttpRequestReader reader(limits);
    std::vector<char> chunk(kReceiveChunk);
    bool silent = false;
    const auto deadline = accepted + limits.requestDeadline;
    while (reader.CurrentState() == HttpRequestReader::State::NeedMore) {
        // Recomputed each round, so a client that trickles bytes still runs out of time. With 3 s
        // left and an idle limit of 10 s, the next wait is 3 s.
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
        // Sent before draining, so the client gets its refusal without waiting; response stays
        // empty and is not sent.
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
                // Handlers run on several workers at once and must allow for that. They may throw
                // only types derived from std::exception; any other would leave the thread and
                // terminate the process.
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
        // Removed before the close: the destructor shuts down whatever is listed, and a closed
        // handle may already belong to another connection.
        std::lock_guard lock(connectionsMutex_);
        serving_.erase(std::find(serving_.begin(), serving_.end(), socket));
    }
    sockets_.Close(socket);
    // The connection still counts as active here. The callback must not destroy the server, whose
    // destructor would join this very thread.
    if (response.afterClose) response.afterClose();

    std::lock_guard lock(connectionsMutex_);
    --activeConnections_;
}

void HttpServer::Answer(SocketHandle socket, const HttpResponse& response) {
    // One send: head and body leave in the same segment.
    std::string bytes = FormatResponseHead(response);
    bytes += response.body;
    sockets_.Send(socket, bytes.data(), bytes.size());
}

// Ends the sending side first, then discards input until the peer closes, a wait runs out or more
// than the largest permitted request has been dropped, by default 1048576 + 16384 bytes.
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

}  // namespace joycon::webgui
