/*
 * Declares the socket interface's implementation for POSIX systems. It has no data members, so
 * threads can share one object, each working on the handle it passes in.
 */
#pragma once
// Berkeley sockets on Linux and other POSIX systems.

#include "http/socket_api.h"

namespace joycon::webgui {

class PosixSocketApi final : public SocketApi {
public:
    // Berkeley sockets need no library set-up, so this cannot fail and Cleanup has nothing to
    // undo.
    bool Startup() override { return true; }
    void Cleanup() override {}

    SocketHandle CreateTcp() override;
    void SetReuseAddress(SocketHandle s) override;
    bool BindLoopback(SocketHandle s, std::uint16_t port) override;
    bool ConnectLoopback(SocketHandle s, std::uint16_t port) override;
    bool Listen(SocketHandle s) override;
    std::string LastErrorText() const override;
    std::optional<std::uint16_t> LocalPort(SocketHandle s) override;
    SocketHandle Accept(SocketHandle listener) override;
    void SetSendTimeout(SocketHandle s, int timeoutMs) override;
    ReceiveResult Receive(SocketHandle s, char* buffer, std::size_t size, int timeoutMs) override;
    bool Send(SocketHandle s, const char* data, std::size_t size) override;
    void Shutdown(SocketHandle s) override;
    void ShutdownSend(SocketHandle s) override;
    void Close(SocketHandle s) override;
};

}  // namespace joycon::webgui
