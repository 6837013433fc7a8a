/*
 * Starts the mapper binary as a child process and lets tests watch it from outside, through output
 * files, its exit status and loopback TCP. The child's stdout and stderr go into files in the work
 * folder, so reading output means rereading a whole file and no thread has to drain a pipe.
 * WaitExit, WaitForStdout and WaitForFile poll every 10 ms against a steady-clock deadline and
 * look once before checking it. WaitExit stores the collected status in status_; from then on the
 * pid is no longer signalled or waited for.
 */
#include "lifecycle_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace joycon::lifecycle_test {

using namespace std::chrono_literals;

Program::Program(std::vector<std::string> args, const std::filesystem::path& workDir, Input input)
    : stdoutPath_(workDir / "stdout.txt"), stderrPath_(workDir / "stderr.txt") {
    int inPipe[2] = {-1, -1};
    // O_CLOEXEC keeps the original descriptors out of the child. If it inherited the write end,
    // its stdin could not reach end of file after the test closes its own copy.
    if (input == Input::Pipe && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == Input::Pipe) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // O_TRUNC empties the files at each start. Programs sharing a work folder share these files,
    // so check an earlier one's output before starting the next.
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    // The binary's path becomes argv[0]. It is inserted before the pointers are collected, since
    // inserting afterwards would move the strings they point into.
    args.insert(args.begin(), JOYCON_MAPPER_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, JOYCON_MAPPER_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (input == Input::Pipe) {
        close(inPipe[0]);
        stdinFd_ = inPipe[1];
    }
    if (rc != 0) throw std::runtime_error("cannot start " JOYCON_MAPPER_BINARY);
}

Program::~Program() {
    // Without a stored status the child has not been reaped, so the pid is still its own even if
    // it has already ended. The waitpid keeps it from staying a zombie.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdinFd_ >= 0) close(stdinFd_);
}

void Program::WriteStdin(const std::string& text) {
    if (stdinFd_ >= 0) (void)!write(stdinFd_, text.data(), text.size());
}

void Program::Signal(int signal) {
    // After reaping, the system may give the pid to another process, so no signal is sent.
    if (!status_) kill(pid_, signal);
}

std::optional<int> Program::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // An exit with 2 is stored as 2. On a timeout status_ stays empty, and a later call
            // can go on waiting.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

// The zero timeout still makes one waitpid call, so this may also reap the program and store its
// status.
bool Program::Running() { return !WaitExit(0ms); }

std::string Program::Stdout() const { return ReadFile(stdoutPath_); }
std::string Program::Stderr() const { return ReadFile(stderrPath_); }

bool Program::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (Stdout().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "joycon_lifecycle_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A missing file reads as an empty string, which lets the polling callers start before it exists.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::optional<std::string> WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string text = ReadFile(path);
        if (!text.empty()) return text;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// Port 0 makes the system choose, and getsockname tells which. The port is released on return, so
// use it soon.
std::uint16_t FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

bool Listening(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return connected;
}

std::string Http(std::uint16_t port, const std::string& method, const std::string& path, const std::string& body) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // The five seconds apply to each recv, not to the whole response. A connection left open ends
    // the loop below after that silence, with what has arrived.
    timeval timeout{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return {};
    }
    const std::string request = method + " " + path + " HTTP/1.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        response.append(buffer, static_cast<std::size_t>(n));
    }
    close(s);
    return response;
}

}  // namespace joycon::lifecycle_test
