#pragma once
// A pipe for tests of the POSIX services: its read end stands in for standard input.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace joycon::app::testing {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        CloseWrite();
        if (fds[0] >= 0) close(fds[0]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void Write(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void CloseWrite() {
        if (fds[1] >= 0) close(fds[1]);
        fds[1] = -1;
    }
};

}  // namespace joycon::app::testing
