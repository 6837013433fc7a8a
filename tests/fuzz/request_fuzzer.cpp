// Raw request bytes through the real server: the request reader, the Host and Origin rules, every
// route and the asset table, over a runtime without Bluetooth whose output is discarded and a
// configuration file in a scratch folder. The bytes reach the server through a socket layer that
// hands them over in chunks and then closes the client's sending side or goes silent.
//
// Input: byte 0 bit 0 chooses the end (0: the client half-closes, 1: it goes silent); byte 1
// chooses the chunking (low 3 bits: 0-3 all at once, 4 one byte, 5 up to 4, 6 up to 32, 7 up to
// 512; the rest seeds the sizes); the remaining bytes are what the client sends.
//
// Fails on: a 500 from any route; a malformed answer; a 2xx for a body cut short by a half-close,
// for a foreign Host, or for a POST from a foreign Origin or a cross-site fetch.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/config_store.h"
#include "config/settings.h"
#include "http/socket_api.h"
#include "http/web_gui_server.h"
#include "mapping/mapper_runtime.h"

namespace {

using namespace joycon::webgui;

constexpr std::uint16_t kPort = 17777;
constexpr SocketHandle kListener = 3;
constexpr SocketHandle kClient = 4;

// One client at a time: Accept hands it out, Receive feeds its chunks, Close ends it.
class ScriptedSockets final : public SocketApi {
public:
    bool Startup() override { return true; }
    void Cleanup() override {}
    SocketHandle CreateTcp() override { return kListener; }
    void SetReuseAddress(SocketHandle) override {}
    bool BindLoopback(SocketHandle, std::uint16_t) override { return true; }
    bool ConnectLoopback(SocketHandle, std::uint16_t) override { return false; }
    bool Listen(SocketHandle) override { return true; }
    std::optional<std::uint16_t> LocalPort(SocketHandle) override { return kPort; }

    SocketHandle Accept(SocketHandle) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ || listenerShut_; });
        if (listenerShut_) return kNoSocket;
        waiting_ = false;
        return kClient;
    }

    void SetSendTimeout(SocketHandle, int) override {}

    ReceiveResult Receive(SocketHandle, char* buffer, std::size_t size, int) override {
        std::lock_guard lock(mutex_);
        if (next_ == chunks_.size()) return {end_, 0};
        std::string& chunk = chunks_[next_];
        const std::size_t n = std::min(size, chunk.size());
        std::memcpy(buffer, chunk.data(), n);
        chunk.erase(0, n);
        if (chunk.empty()) ++next_;
        return {ReceiveStatus::Data, n};
    }

    bool Send(SocketHandle, const char* data, std::size_t size) override {
        std::lock_guard lock(mutex_);
        sent_.append(data, size);
        return true;
    }

    void Shutdown(SocketHandle s) override {
        if (s != kListener) return;
        std::lock_guard lock(mutex_);
        listenerShut_ = true;
        changed_.notify_all();
    }
    void ShutdownSend(SocketHandle) override {}
    void Close(SocketHandle s) override {
        if (s != kClient) return;
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // Offers one client and waits until the server has closed it; what the server sent, or
    // nothing when the server never let go of the connection.
    std::optional<std::string> Exchange(std::vector<std::string> chunks, ReceiveStatus end) {
        std::unique_lock lock(mutex_);
        chunks_ = std::move(chunks);
        next_ = 0;
        end_ = end;
        sent_.clear();
        closed_ = false;
        waiting_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return closed_; })) return std::nullopt;
        return sent_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool listenerShut_ = false;
    bool closed_ = false;
    std::vector<std::string> chunks_;
    std::size_t next_ = 0;
    ReceiveStatus end_ = ReceiveStatus::Closed;
    std::string sent_;
};

struct World {
    ScriptedSockets sockets;
    MapperRuntime runtime{nullptr, nullptr};
    ConfigStore store;
    Settings settings{store};
    WebGuiServer server{runtime, settings, sockets};

    explicit World(const std::filesystem::path& folder) : store(folder / "config.json") {
        // The shell's wiring: the runtime follows the configuration it is handed.
        settings.Subscribe([this](ConfigChange change, const AppConfig& config) {
            switch (change) {
                case ConfigChange::Replaced: runtime.ApplyConfig(config); break;
                case ConfigChange::AutoConnect: runtime.SetAutoConnect(config.autoConnect); break;
                case ConfigChange::Pairing: runtime.SetPairings(config); break;
                case ConfigChange::GyroCalibration: runtime.SetGyroCalibrations(config); break;
            }
        });
        server.SetPlatform("windows-vexil");
        server.SetParentPidCallback([](std::uint32_t) {});
        server.SetQuitHandler([] {});
        std::string error;
        if (!server.Start(0, error)) {
            std::fprintf(stderr, "server did not start: %s\n", error.c_str());
            std::abort();
        }
    }
};

// Never destroyed: the server's threads run until the process ends.
World& TheWorld() {
    static World* world = [] {
        char pattern[] = "/tmp/request_fuzzer_XXXXXX";
        const char* folder = mkdtemp(pattern);
        if (!folder) std::abort();
        return new World(folder);
    }();
    return *world;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// What a plain client meant to send, read independently of the server's reader. Headers named
// more than once are not judged.
struct SentRequest {
    std::string method;
    bool complete = false;  // the blank line ending the headers was sent
    std::optional<std::string> host, origin, fetchSite;
    bool hostRepeated = false, originRepeated = false, fetchSiteRepeated = false;
    std::optional<std::size_t> contentLength;
    bool lengthUnclear = false;
    std::size_t bodyBytes = 0;
};

SentRequest ReadSent(std::string_view bytes) {
    SentRequest sent;
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    const std::size_t lineEnd = bytes.find("\r\n");
    if (headEnd == std::string_view::npos || lineEnd == std::string_view::npos) return sent;
    sent.complete = true;
    sent.bodyBytes = bytes.size() - headEnd - 4;
    const std::string_view requestLine = Trim(bytes.substr(0, lineEnd));
    sent.method = std::string(requestLine.substr(0, requestLine.find_first_of(" \t")));

    std::string_view block = lineEnd < headEnd ? bytes.substr(lineEnd + 2, headEnd - lineEnd - 2) : std::string_view{};
    const auto keep = [](std::optional<std::string>& slot, bool& repeated, std::string_view value) {
        if (slot) repeated = true;
        slot = std::string(value);
    };
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        const std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = Lower(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "host") keep(sent.host, sent.hostRepeated, value);
        if (name == "origin") keep(sent.origin, sent.originRepeated, value);
        if (name == "sec-fetch-site") keep(sent.fetchSite, sent.fetchSiteRepeated, value);
        if (name == "content-length") {
            const bool digits = !value.empty() && value.size() < 10 &&
                                value.find_first_not_of("0123456789") == std::string_view::npos;
            if (!digits || sent.contentLength) sent.lengthUnclear = true;
            else sent.contentLength = std::stoul(std::string(value));
        }
    }
    return sent;
}

bool AllowedHost(const std::string& host) {
    const std::string port = ":" + std::to_string(kPort);
    const std::string lower = Lower(host);
    return lower == "127.0.0.1" + port || lower == "localhost" + port || lower == "[::1]" + port;
}

[[noreturn]] void Fail(const std::string& why, std::string_view request, const std::string& answer) {
    std::fprintf(stderr, "\n*** %s\n--- request (%zu bytes) ---\n%.*s\n--- answer ---\n%s\n", why.c_str(), request.size(),
                 static_cast<int>(std::min<std::size_t>(request.size(), 2000)), request.data(), answer.c_str());
    std::abort();
}

void CheckAnswer(std::string_view request, bool halfClosed, const std::string& answer) {
    if (answer.empty()) return;  // no answer: nothing to judge
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos || answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12)
        Fail("malformed answer", request, answer);
    const int status = std::atoi(answer.substr(9, 3).c_str());
    const std::string head = Lower(answer.substr(0, headEnd));
    const std::string body = answer.substr(headEnd + 4);
    const std::size_t lengthAt = head.find("\r\ncontent-length: ");
    if (lengthAt == std::string::npos || std::stoul(head.substr(lengthAt + 18)) != body.size())
        Fail("Content-Length does not match the body", request, answer);
    if (head.find("\r\ncontent-type: application/json") != std::string::npos &&
        !nlohmann::json::accept(body))
        Fail("JSON answer that is not JSON", request, answer);

    if (status >= 500 && status != 503) Fail("server error", request, answer);
    if (status < 200 || status > 299) return;

    const SentRequest sent = ReadSent(request);
    if (!sent.complete) return;
    if (halfClosed && sent.contentLength && !sent.lengthUnclear && sent.bodyBytes < *sent.contentLength)
        Fail("a body cut short was acted on", request, answer);
    if (sent.host && !sent.hostRepeated && !AllowedHost(*sent.host)) Fail("foreign Host was served", request, answer);
    if (sent.method == "POST") {
        if (sent.fetchSite && !sent.fetchSiteRepeated && Lower(*sent.fetchSite) == "cross-site")
            Fail("cross-site POST was served", request, answer);
        if (sent.origin && !sent.originRepeated) {
            const std::string origin = Lower(*sent.origin);
            if (origin.rfind("http://", 0) != 0 || !AllowedHost(origin.substr(7)))
                Fail("POST from a foreign Origin was served", request, answer);
        }
    }
}

std::vector<std::string> Chunk(std::string_view bytes, std::uint8_t plan) {
    static constexpr std::size_t kLargest[8] = {0, 0, 0, 0, 1, 4, 32, 512};
    const std::size_t largest = kLargest[plan & 7];
    std::vector<std::string> chunks;
    if (largest == 0) {
        if (!bytes.empty()) chunks.emplace_back(bytes);
        return chunks;
    }
    std::uint32_t state = 0x9E3779B9u ^ plan;
    while (!bytes.empty()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t n = std::min(bytes.size(), 1 + state % largest);
        chunks.emplace_back(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    World& world = TheWorld();
    // Every input starts from the same configuration, so that a finding reproduces on its own.
    world.settings.Replace(BuiltinDefaultConfig());

    const bool halfClosed = (data[0] & 1) == 0;
    const std::string_view request(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto answer = world.sockets.Exchange(Chunk(request, data[1]),
                                               halfClosed ? ReceiveStatus::Closed : ReceiveStatus::TimedOut);
    if (!answer) Fail("the connection was never closed", request, "");
    // For looking at one input: request_fuzzer FILE with SHOW_ANSWER=1.
    static const bool show = std::getenv("SHOW_ANSWER") != nullptr;
    if (show) std::fprintf(stderr, "--- answer ---\n%s\n", answer->c_str());
    CheckAnswer(request, halfClosed, *answer);
    return 0;
}
