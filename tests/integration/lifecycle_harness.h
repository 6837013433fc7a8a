#pragma once
// Runs the real program as a child process: stdin through a pipe (or /dev/null), stdout and
// stderr into files, raw HTTP to its port.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace joycon::lifecycle_test {

class Program {
public:
    enum class Input { Pipe, DevNull };

    Program(std::vector<std::string> args, const std::filesystem::path& workDir, Input input = Input::Pipe);
    ~Program();  // kills a program still running

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }
    void WriteStdin(const std::string& text);
    void Signal(int signal);

    // The exit status once it has ended within the timeout; -1 when killed by a signal.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    bool Running();

    std::string Stdout() const;
    std::string Stderr() const;
    // Waits until stdout contains text.
    bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::optional<int> status_;
    std::filesystem::path stdoutPath_;
    std::filesystem::path stderrPath_;
};

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// Waits until the file holds something and returns it.
std::optional<std::string> WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout);

// A port nobody listens on right now.
std::uint16_t FreePort();
// True while something accepts connections on 127.0.0.1:port.
bool Listening(std::uint16_t port);

// One request, the whole raw response (empty when the connection failed).
std::string Http(std::uint16_t port, const std::string& method, const std::string& path,
                 const std::string& body = "");

}  // namespace joycon::lifecycle_test
