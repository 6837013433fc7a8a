/*
 * Runs the program as a child process and deals with it through files in a temporary folder, a
 * pipe, signals and loopback HTTP. The constructor writes the input files, then forks and
 * executes; WaitForPort polls the port file, after which HttpCall can reach the server. The
 * child's process id is shared state: WaitExit clears it once the child is reaped, which turns
 * later signals and the destructor's kill into no-ops. The folder lasts as long as the object, so
 * the output can still be read after the program has ended.
 */
#include "mapper_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;  // the test's environment, handed on without its DISPLAY

namespace joycon::testing {
namespace {

// The temporary stream closes at the end of the statement, so the text is on file before the
// program is started.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that does not exist reads as empty, which WaitForPort relies on while it polls.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The caller owns the returned socket and closes it; -1 means there was no connection.
int ConnectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

HttpAnswer HttpCall(std::uint16_t port, const std::string& method, const std::string& path, const std::string& body) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return {};
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response;
    char buffer[4096];
    // The request asks for Connection: close, so the answer is simply read until the server closes
    // or an error ends it.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    HttpAnswer answer;
    // The status code follows the 9 characters of "HTTP/1.1 ": for "HTTP/1.1 200 OK" atoi starts
    // at "200 OK" and stops at the space.
    if (response.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::atoi(response.c_str() + 9);
    const auto split = response.find("\r\n\r\n");
    if (split != std::string::npos) answer.body = response.substr(split + 4);
    return answer;
}

std::uint16_t FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, which lets the kernel pick a free one at bind; getsockname then reads it
    // back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

MapperProcess::MapperProcess(nlohmann::json config, const nlohmann::json& scenario,
                             const std::vector<std::string>& extraArgs, std::optional<std::string> display) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char folder[] = "/tmp/joycon-desktop-XXXXXX";
    folder_ = ::mkdtemp(folder);
    // Stand-alone mode moves the server to the configured port; start it there right away.
    port_ = FreeTcpPort();
    // Overrides a port given by the test; config is a copy, so the caller's object is untouched.
    config["server"]["port"] = port_;
    WriteFile(folder_ + "/config.json", config.dump(2));
    std::vector<std::string> args{JOYCON_BINARY};
    if (!scenario.is_null()) {
        WriteFile(folder_ + "/scenario.json", scenario.dump(2));
        args.insert(args.end(), {"--simulate", "--scenario", folder_ + "/scenario.json"});
    }
    args.insert(args.end(), {"--no-browser", "--port", std::to_string(port_), "--port-file", folder_ + "/port",
                             "--config", folder_ + "/config.json"});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // These pointers lead into the strings of args, which must not change from here on. Everything
    // is built before the fork because the child of a multi-threaded process may only make
    // async-signal-safe calls until it executes.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // The 8 characters include the equals sign, so variables whose names merely begin with
        // DISPLAY are kept.
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0) environment.emplace_back(*entry);
    }
    if (display) environment.push_back("DISPLAY=" + *display);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int input[2];
    // Both ends close at execve, while the copy dup2 puts on standard input stays open. The test
    // keeps the write end, so the program sees no end of input while this object lives.
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    const std::string log = folder_ + "/output.txt";
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The program ends with the test process, even one that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the test died before prctl took effect, no signal would ever come; a changed parent
        // shows that case.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(input[0], STDIN_FILENO);
        // Output and error share one open file and thus one offset, so neither overwrites the
        // other.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    stdinWrite_ = input[1];
}

MapperProcess::~MapperProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (stdinWrite_ >= 0) ::close(stdinWrite_);
    // With an error code remove_all reports failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::uint16_t MapperProcess::WaitForPort(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = ReadFile(folder_ + "/port");
        // A half-written number does not match either: "412" of 41234 just leads to another round.
        if (!text.empty() && std::atoi(text.c_str()) == port_) return port_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

void MapperProcess::PressEnter() {
    if (::write(stdinWrite_, "\n", 1) != 1) return;
}

void MapperProcess::Signal(int signal) {
    // The check matters because kill with -1 would signal every process the test may signal.
    if (pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> MapperProcess::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the id may be given to another process, so it is forgotten at once.
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Follows the shell's convention: an end by SIGTERM, 15, gives 143.
            return 128 + WTERMSIG(status);
        }
        // Checked after waitpid, so even a zero timeout looks once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached when no child was started or an earlier call already reaped it.
    return std::nullopt;
}

std::string MapperProcess::Output() const { return ReadFile(folder_ + "/output.txt"); }

}  // namespace joycon::testing
