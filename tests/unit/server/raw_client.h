#pragma once
// A bare TCP client for talking to the server in tests: send bytes, read until the server closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace server_test {

class RawClient {
public:
    // Connects at once; Connected() tells whether the server accepted.
    explicit RawClient(std::uint16_t port) {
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

    void Send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Half-close: the server sees the end of the request while the answer can still come back.
    void EndSending() { ::shutdown(fd_, SHUT_WR); }

    // Everything until the server closes, or what came within timeoutMs.
    std::string ReadAll(int timeoutMs = 5000) {
        std::string received;
        char buffer[4096];
        pollfd entry{fd_, POLLIN, 0};
        while (::poll(&entry, 1, timeoutMs) > 0) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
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
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByServer_ = false;
};

inline std::string Exchange(std::uint16_t port, const std::string& request) {
    RawClient client(port);
    client.Send(request);
    return client.ReadAll();
}

}  // namespace server_test
