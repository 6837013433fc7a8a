#pragma once
// The few socket calls the web server needs: a blocking TCP listener on 127.0.0.1 and its
// accepted connections, and a connection to a running instance's server for the command line. POSIX and Winsock each implement it in their own folder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace joycon::webgui {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

enum class ReceiveStatus { Data, Closed, TimedOut, Failed };

struct ReceiveResult {
    ReceiveStatus status = ReceiveStatus::Failed;
    std::size_t bytes = 0;  // > 0 only with Data
};

class SocketApi {
public:
    virtual ~SocketApi() = default;

    // Library set-up and release around a server's run (WSAStartup/WSACleanup on Windows).
    virtual bool Startup() = 0;
    virtual void Cleanup() = 0;

    virtual SocketHandle CreateTcp() = 0;              // kNoSocket on failure
    virtual void SetReuseAddress(SocketHandle s) = 0;  // failure ignored
    virtual bool BindLoopback(SocketHandle s, std::uint16_t port) = 0;
    virtual bool Listen(SocketHandle s) = 0;
    // Connects to a server on 127.0.0.1; false when none listens there.
    virtual bool ConnectLoopback(SocketHandle s, std::uint16_t port) = 0;
    // Why this thread's last failed bind or listen failed ("Address already in use"); empty when
    // the backend cannot tell.
    virtual std::string LastErrorText() const { return {}; }
    virtual std::optional<std::uint16_t> LocalPort(SocketHandle s) = 0;

    // Blocks until a connection arrives; kNoSocket on failure or once the listener is shut down.
    virtual SocketHandle Accept(SocketHandle listener) = 0;

    // Bounds how long one Send may block on a peer that stops reading.
    virtual void SetSendTimeout(SocketHandle s, int timeoutMs) = 0;

    // Waits at most timeoutMs for bytes.
    virtual ReceiveResult Receive(SocketHandle s, char* buffer, std::size_t size, int timeoutMs) = 0;

    // Sends every byte unless the peer is gone; never raises a signal.
    virtual bool Send(SocketHandle s, const char* data, std::size_t size) = 0;

    // Makes a blocked Accept or Receive on the handle return. The handle still needs Close.
    virtual void Shutdown(SocketHandle s) = 0;
    // Ends the sending direction only: the peer sees the end of the response, reading goes on.
    virtual void ShutdownSend(SocketHandle s) = 0;
    virtual void Close(SocketHandle s) = 0;
};

// The platform's sockets: POSIX or Winsock.
std::unique_ptr<SocketApi> MakeSystemSocketApi();

}  // namespace joycon::webgui
