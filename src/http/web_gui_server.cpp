/*
 * Answers each request first from the REST routes, then from the page's embedded files, and leaves
 * sockets and connections to HttpServer, which calls back into Handle. The setters and Handle
 * share settingsMutex_, so the configuration can change while requests run. Each request gets a
 * context of its own, but the runtime, the settings and the state cache behind it are shared.
 */
#include "http/web_gui_server.h"

#include "capture/key_capture.h"
#include "common/clock.h"
#include "http/http_server.h"
#include "http/rest_routes.h"
#include "http/web_assets.h"
#include "mapping/mapper_runtime.h"

namespace joycon::webgui {

WebGuiServer::WebGuiServer(MapperRuntime& runtime, Settings& settings, SocketApi& sockets)
    : runtime_(runtime),
      settings_(settings),
      sockets_(sockets),
      // Ending the process is the shell's decision (SetQuitHandler); alone, quitting lets go of
      // every held output.
      quitHandler_([this] { runtime_.CloseOutputs(); }),
      http_(std::make_unique<HttpServer>(sockets_, [this](const HttpRequest& request) { return Handle(request); })) {}

WebGuiServer::~WebGuiServer() = default;

void WebGuiServer::SetPlatform(std::string platform) {
    std::lock_guard lock(settingsMutex_);
    platform_ = std::move(platform);
}

void WebGuiServer::SetParentPidCallback(ParentPidCallback callback) {
    std::lock_guard lock(settingsMutex_);
    parentPidCallback_ = std::move(callback);
}

void WebGuiServer::SetQuitHandler(QuitHandler handler) {
    std::lock_guard lock(settingsMutex_);
    quitHandler_ = std::move(handler);
}

void WebGuiServer::SetSystemInfo(SystemInfo system) {
    std::lock_guard lock(settingsMutex_);
    system_ = std::move(system);
}

void WebGuiServer::SetLimits(const HttpLimits& limits) { http_->SetLimits(limits); }

bool WebGuiServer::Start(std::uint16_t port, std::string& error) { return http_->Start(port, error); }

void WebGuiServer::Stop() { http_->Stop(); }

std::uint16_t WebGuiServer::Port() const { return http_->Port(); }

bool WebGuiServer::Running() const { return http_->Running(); }

HttpResponse WebGuiServer::Handle(const HttpRequest& request) {
    // The destructor sets the closing mark, so every return path of Handle records the request's
    // end as well as its start.
    struct ActivityMark {
        std::atomic<std::uint64_t>& tick;
        explicit ActivityMark(std::atomic<std::uint64_t>& t) : tick(t) { tick = joycon::TickMs(); }
        ~ActivityMark() { tick = joycon::TickMs(); }
    } mark(lastActivityTickMs_);
    RouteContext context{runtime_, settings_, ProcessKeyCapture(), {}, {}, {}, {}};
    {
        // Copied out so that the route runs without the lock: a slow request does not block the
        // setters, and one already under way keeps the callbacks it started with.
        std::lock_guard lock(settingsMutex_);
        context.platform = platform_;
        context.parentPidCallback = parentPidCallback_;
        context.quit = quitHandler_;
        context.system = system_;
    }
    context.stateCache = &stateCache_;
    if (auto answer = HandleApiRoute(request, context)) return std::move(*answer);

    // Everything else, whatever the method, names a file of the page.
    if (request.path == "/") return ServeAsset("index.html");
    // substr(1) below would throw std::out_of_range on an empty path.
    if (request.path.empty()) return MakeErrorResponse(404, "File not found.");
    return ServeAsset(std::string_view(request.path).substr(1));
}

}  // namespace joycon::webgui
