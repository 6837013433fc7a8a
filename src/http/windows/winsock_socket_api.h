#pragma once
// Winsock 2.2. Windows does not wake a blocked accept() or recv() when another thread shuts the
// socket down, so both wait in short select() slices and give up once Shutdown has marked the
// socket.

#include <mutex>
#include <vector>

#include "http/socket_api.h"

namespace joycon::webgui {

class WinsockSocketApi final : public SocketApi {
public:
    bool Startup() override;
    void Cleanup() override;

    SocketHandle CreateTcp() override;
    // Sets SO_EXCLUSIVEADDRUSE instead: see the definition.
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

private:
    bool IsShutDown(SocketHandle s) const;

    mutable std::mutex shutDownMutex_;
    std::vector<SocketHandle> shutDown_;  // marked by Shutdown until Close
};

}  // namespace joycon::webgui
