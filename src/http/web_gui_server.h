#pragma once
// The local web service: the page's files and the REST API on 127.0.0.1, one request per
// connection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "http/http_limits.h"
#include "http/http_message.h"
#include "http/rest_routes.h"
#include "http/state_document_cache.h"

namespace joycon::webgui {

class Settings;
class HttpServer;
class MapperRuntime;
class SocketApi;

class WebGuiServer {
public:
    using ParentPidCallback = std::function<void(std::uint32_t pid)>;
    using QuitHandler = std::function<void()>;

    // Nothing is owned: runtime, store and sockets must outlive the server.
    WebGuiServer(MapperRuntime& runtime, Settings& settings, SocketApi& sockets);
    // Stops, then waits for connections still being answered (a pairing request may take 20 s).
    ~WebGuiServer();

    WebGuiServer(const WebGuiServer&) = delete;
    WebGuiServer& operator=(const WebGuiServer&) = delete;

    // Reported as "platform" in GET /api/state when non-empty.
    void SetPlatform(std::string platform);
    // What POST /api/parent-pid calls with a non-zero pid.
    void SetParentPidCallback(ParentPidCallback callback);
    // What POST /api/quit runs after answering and closing its connection. The default only
    // releases every held output: ending the process is for the shell to set.
    void SetQuitHandler(QuitHandler handler);
    // What GET /api/system reports.
    void SetSystemInfo(SystemInfo system);
    // Takes effect at the next Start.
    void SetLimits(const HttpLimits& limits);

    // Binds 127.0.0.1:port (0: the system chooses). On failure error holds an English sentence and
    // nothing is listening. Not called on a running server.
    bool Start(std::uint16_t port, std::string& error);
    // Stops accepting; connections already accepted finish on their own.
    void Stop();
    // The port bound by the last successful Start.
    std::uint16_t Port() const;
    bool Running() const;

    // One request through the routes and the asset table, as a connection would see it. The Host
    // and Origin rules are applied before this.
    HttpResponse Handle(const HttpRequest& request);

    // Millisecond tick (joycon::TickMs) when a request last began or ended; 0 before the first.
    // The shell moves the server to a new port only after a quiet spell, so that the page's
    // apply-then-save pair is not cut in half by the move.
    std::uint64_t LastActivityTickMs() const { return lastActivityTickMs_.load(); }

private:
    MapperRuntime& runtime_;
    Settings& settings_;
    SocketApi& sockets_;

    mutable std::mutex settingsMutex_;
    std::string platform_;
    ParentPidCallback parentPidCallback_;
    QuitHandler quitHandler_;
    SystemInfo system_;
    HttpLimits limits_;

    std::atomic<std::uint64_t> lastActivityTickMs_{0};
    StateDocumentCache stateCache_;

    std::unique_ptr<HttpServer> http_;
};

}  // namespace joycon::webgui
