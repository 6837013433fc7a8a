#pragma once
// A bare TCP client for talking to the server in tests: send bytes, read until the server closes.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <string>

namespace server_test {

#ifdef _WIN32
using RawSocket = SOCKET;
inline constexpr RawSocket kNoRawSocket = INVALID_SOCKET;
// Winsock must be started in every process that uses it; the server's own start does not count
// for a client made before it.
inline bool StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
#else
using RawSocket = int;
inline constexpr RawSocket kNoRawSocket = -1;
#endif

class RawClient {
public:
    // Connects at once; Connected() tells whether the server accepted.
    explicit RawClient(std::uint16_t port) {
#ifdef _WIN32
        StartWinsock();
#endif
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }

#ifdef _WIN32
    void Send(const std::string& bytes) { (void)::send(fd_, bytes.data(), static_cast<int>(bytes.size()), 0); }
    void EndSending() { ::shutdown(fd_, SD_SEND); }
#else
    void Send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Half-close: the server sees the end of the request while the answer can still come back.
    void EndSending() { ::shutdown(fd_, SHUT_WR); }
#endif

    // Everything until the server closes, or what came within timeoutMs.
    std::string ReadAll(int timeoutMs = 5000) {
        std::string received;
        char buffer[4096];
        while (Readable(timeoutMs)) {
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closedByServer_ = n == 0;
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }

    bool ClosedByServer() const { return closedByServer_; }

    void Close() {
        if (fd_ == kNoRawSocket) return;
#ifdef _WIN32
        ::closesocket(fd_);
#else
        ::close(fd_);
#endif
        fd_ = kNoRawSocket;
    }

private:
    bool Readable(int timeoutMs) {
#ifdef _WIN32
        WSAPOLLFD entry{fd_, POLLRDNORM, 0};
        return ::WSAPoll(&entry, 1, timeoutMs) > 0;
#else
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, timeoutMs) > 0;
#endif
    }

    RawSocket fd_ = kNoRawSocket;
    bool connected_ = false;
    bool closedByServer_ = false;
};

inline std::string Exchange(std::uint16_t port, const std::string& request) {
    RawClient client(port);
    client.Send(request);
    return client.ReadAll();
}

}  // namespace server_test
