#include "http/windows/winsock_socket_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <iterator>
#include <string>

#include "common/windows/windows_text.h"

namespace joycon::webgui {

namespace {

// How often a blocked Accept or Receive looks whether Shutdown was called: bounds how long the
// server's Stop and its destructor wait for them.
constexpr int kSliceMs = 50;

SOCKET Sock(SocketHandle s) { return static_cast<SOCKET>(s); }

// Per thread, like errno: connection threads use the same object while the main thread starts
// the server.
thread_local std::string lastError;

std::string ErrorText(int code) {
    if (auto message = win::SystemMessage(static_cast<DWORD>(code))) return *message;
    // Systems without the message table (wine): the failures a user can act on still say why.
    switch (code) {
        case WSAEADDRINUSE: return "Address already in use";
        case WSAEACCES: return "Permission denied";
        case WSAEADDRNOTAVAIL: return "Cannot assign requested address";
        default: return "Winsock error " + std::to_string(code);
    }
}

bool Noted(bool ok) {
    lastError = ok ? std::string() : ErrorText(::WSAGetLastError());
    return ok;
}

// Waits at most timeoutMs (0: only looks) until the socket is readable; a listener is readable
// when a connection is waiting. 1 ready, 0 not yet, -1 failed.
int WaitReadable(SOCKET s, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    const int ready = ::select(0, &readable, nullptr, nullptr, &tv);
    if (ready == SOCKET_ERROR) return -1;
    return ready > 0 ? 1 : 0;
}

void NotInherited(SOCKET s) { ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

}  // namespace

bool WinsockSocketApi::Startup() {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    if (data.wVersion != MAKEWORD(2, 2)) {
        ::WSACleanup();
        return false;
    }
    return true;
}

void WinsockSocketApi::Cleanup() { ::WSACleanup(); }

SocketHandle WinsockSocketApi::CreateTcp() {
    // Not inherited, so that a program started later (the browser) cannot keep the port open.
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        // Systems before Windows 7 SP1 do not know the flag.
        s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (s == INVALID_SOCKET) return kNoSocket;
        NotInherited(s);
    }
    return static_cast<SocketHandle>(s);
}

void WinsockSocketApi::SetReuseAddress(SocketHandle s) {
    // Windows' SO_REUSEADDR is not the POSIX one: it lets a second socket bind a port that is
    // already listening, after which either may get the connections, so two servers (or another
    // program) could share our port. Windows rebinds a port whose old connections linger in
    // TIME_WAIT without any option, and SO_EXCLUSIVEADDRUSE keeps everyone else off the port.
    const BOOL one = TRUE;
    ::setsockopt(Sock(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
}

bool WinsockSocketApi::BindLoopback(SocketHandle s, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr) != 1) return Noted(false);
    return Noted(::bind(Sock(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
}

bool WinsockSocketApi::ConnectLoopback(SocketHandle s, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr) != 1) return Noted(false);
    return Noted(::connect(Sock(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
}

bool WinsockSocketApi::Listen(SocketHandle s) { return Noted(::listen(Sock(s), SOMAXCONN) == 0); }

std::string WinsockSocketApi::LastErrorText() const { return lastError; }

std::optional<std::uint16_t> WinsockSocketApi::LocalPort(SocketHandle s) {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(Sock(s), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return ::ntohs(address.sin_port);
}

SocketHandle WinsockSocketApi::Accept(SocketHandle listener) {
    for (;;) {
        if (IsShutDown(listener)) return kNoSocket;
        const int ready = WaitReadable(Sock(listener), kSliceMs);
        if (ready < 0) return kNoSocket;
        if (ready == 0) continue;
        const SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            NotInherited(s);
            return static_cast<SocketHandle>(s);
        }
        // A client that gave up while waiting in the backlog: wait for the next one.
        if (::WSAGetLastError() != WSAECONNRESET) return kNoSocket;
    }
}

void WinsockSocketApi::SetSendTimeout(SocketHandle s, int timeoutMs) {
    const DWORD ms = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
    ::setsockopt(Sock(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

ReceiveResult WinsockSocketApi::Receive(SocketHandle s, char* buffer, std::size_t size, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    for (;;) {
        // Like a POSIX socket after shutdown: the reader sees the end of the stream.
        if (IsShutDown(s)) return {ReceiveStatus::Closed, 0};
        int slice = kSliceMs;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            slice = static_cast<int>(std::clamp<long long>(left, 0, kSliceMs));
        }
        const int ready = WaitReadable(Sock(s), slice);
        if (ready < 0) return {ReceiveStatus::Failed, 0};
        if (ready == 0) {
            if (!forever && Clock::now() >= deadline) return {ReceiveStatus::TimedOut, 0};
            continue;
        }
        const int n = ::recv(Sock(s), buffer, length, 0);
        if (n > 0) return {ReceiveStatus::Data, static_cast<std::size_t>(n)};
        if (n == 0 || ::WSAGetLastError() == WSAESHUTDOWN) return {ReceiveStatus::Closed, 0};
        return {ReceiveStatus::Failed, 0};
    }
}

bool WinsockSocketApi::Send(SocketHandle s, const char* data, std::size_t size) {
    // Winsock raises no signal for a vanished peer; the call just fails.
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        const int n = ::send(Sock(s), data, chunk, 0);
        if (n == SOCKET_ERROR) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void WinsockSocketApi::Shutdown(SocketHandle s) {
    {
        std::lock_guard lock(shutDownMutex_);
        if (std::find(shutDown_.begin(), shutDown_.end(), s) == shutDown_.end()) shutDown_.push_back(s);
    }
    // Fails harmlessly on a listener; on a connection it also ends a Send blocked on the peer.
    ::shutdown(Sock(s), SD_BOTH);
}

void WinsockSocketApi::ShutdownSend(SocketHandle s) { ::shutdown(Sock(s), SD_SEND); }

void WinsockSocketApi::Close(SocketHandle s) {
    {
        // The handle value may be given to the next socket.
        std::lock_guard lock(shutDownMutex_);
        std::erase(shutDown_, s);
    }
    ::closesocket(Sock(s));
}

bool WinsockSocketApi::IsShutDown(SocketHandle s) const {
    std::lock_guard lock(shutDownMutex_);
    return std::find(shutDown_.begin(), shutDown_.end(), s) != shutDown_.end();
}

std::unique_ptr<SocketApi> MakeSystemSocketApi() { return std::make_unique<WinsockSocketApi>(); }

}  // namespace joycon::webgui
