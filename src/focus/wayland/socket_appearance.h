#pragma once
// Linux: learning, without polling, that a socket file appeared (a compositor started again).

#include <string>

namespace joycon::webgui {

class SocketAppearance {
public:
    explicit SocketAppearance(const std::string& path);
    ~SocketAppearance();
    SocketAppearance(const SocketAppearance&) = delete;
    SocketAppearance& operator=(const SocketAppearance&) = delete;

    bool Ok() const { return fd_ >= 0; }
    // Readable when something happened in the socket's folder.
    int Fd() const { return fd_; }
    // Reads what happened: true when a file of the socket's name was created or moved in.
    bool Appeared();

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace joycon::webgui
