/*
 * Carries out the socket interface with blocking Berkeley sockets, where a handle is simply the
 * file descriptor. A server goes through CreateTcp, BindLoopback, Listen and Accept, a client from
 * CreateTcp to ConnectLoopback; both then use Receive and Send until Close. The only state kept
 * between calls is the text of the last noted result, one per thread, which LastErrorText reads on
 * the thread that made the call.
 */
#include "http/posix/posix_socket_api.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace joycon::webgui {

namespace {

int Fd(SocketHandle s) { return static_cast<int>(s); }

// Per thread: connection threads use the same object while the main thread starts the server.
thread_local std::string lastError;

// Has to run right after the system call, before another call can change errno. A success clears
// the older text.
bool Noted(bool ok) {
    lastError = ok ? std::string() : std::string(std::strerror(errno));
    return ok;
}

}  // namespace

SocketHandle PosixSocketApi::CreateTcp() {
    // Setting close-on-exec at creation leaves no gap in which a child process started by another
    // thread could inherit the descriptor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? kNoSocket : fd;
}

void PosixSocketApi::SetReuseAddress(SocketHandle s) {
    // Has to come before the bind: it lets a restarted server take its port again while old
    // connections are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

bool PosixSocketApi::BindLoopback(SocketHandle s, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr) != 1) return false;
    return Noted(::bind(Fd(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
}

bool PosixSocketApi::ConnectLoopback(SocketHandle s, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr) != 1) return false;
    int r;
    do {
        r = ::connect(Fd(s), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (r != 0 && errno == EINTR);
    return Noted(r == 0);
}

bool PosixSocketApi::Listen(SocketHandle s) { return Noted(::listen(Fd(s), SOMAXCONN) == 0); }

std::string PosixSocketApi::LastErrorText() const { return lastError; }

// After a bind to port 0 this tells which port the system picked.
std::optional<std::uint16_t> PosixSocketApi::LocalPort(SocketHandle s) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return ntohs(address.sin_port);
}

SocketHandle PosixSocketApi::Accept(SocketHandle listener) {
    for (;;) {
        const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EINTR) return kNoSocket;
    }
}

void PosixSocketApi::SetSendTimeout(SocketHandle s, int timeoutMs) {
    timeval tv{};
    // 2500 ms becomes 2 s and 500000 µs; tv_usec has to stay below one million.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(Fd(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

ReceiveResult PosixSocketApi::Receive(SocketHandle s, char* buffer, std::size_t size, int timeoutMs) {
    pollfd entry{Fd(s), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready == 0) return {ReceiveStatus::TimedOut, 0};
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {ReceiveStatus::Failed, 0};
        }
        // poll also wakes for a hang-up or an error, which were not asked for; recv then tells
        // them apart, 0 for an orderly close and -1 for a failure.
        const ssize_t n = ::recv(Fd(s), buffer, size, 0);
        if (n > 0) return {ReceiveStatus::Data, static_cast<std::size_t>(n)};
        if (n == 0) return {ReceiveStatus::Closed, 0};
        if (errno == EINTR || errno == EAGAIN) continue;
        return {ReceiveStatus::Failed, 0};
    }
}

bool PosixSocketApi::Send(SocketHandle s, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
        // process by default. A send that runs into the send timeout fails with EAGAIN and so
        // returns false here.
        const ssize_t n = ::send(Fd(s), data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // send may take only part of the data, so the loop goes on with the rest.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void PosixSocketApi::Shutdown(SocketHandle s) { ::shutdown(Fd(s), SHUT_RDWR); }

void PosixSocketApi::ShutdownSend(SocketHandle s) { ::shutdown(Fd(s), SHUT_WR); }

void PosixSocketApi::Close(SocketHandle s) { ::close(Fd(s)); }

std::unique_ptr<SocketApi> MakeSystemSocketApi() { return std::make_unique<PosixSocketApi>(); }

}  // namespace joycon::webgui
