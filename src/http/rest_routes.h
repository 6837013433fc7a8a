#pragma once
// The REST API under /api/: each route parses its request, calls the runtime, the settings (the
// owner of the configuration) or the key capture, and answers a small compact JSON object (status 200 for success and
// failure alike; 400 only for a body that is not JSON or has the wrong shape).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/http_message.h"

namespace joycon::webgui {

class KeyCapture;
class MapperRuntime;
class Settings;
class StateDocumentCache;

// What GET /api/system reports: the backends this run uses.
struct SystemInfo {
    std::string bleBackend;     // "sim", "bluez", "winrt", "none"
    std::string bleAdapter;     // "0A:1B:2C:3D:4E:5F", or empty without an adapter
    std::string bleReason;      // with "none": why no Bluetooth backend is usable
    std::string outputBackend;  // "uinput", "xtest" or "none"
    std::string outputDetail;   // why that output backend
    // Whether the focused window can be told, for automatic profiles; refreshed at each request.
    std::function<void(bool& available, std::string& backend, std::string& reason)> focus;
    // Whether virtual gamepads can be made here, and if not, why; refreshed at each request.
    std::function<nlohmann::json()> gamepad;
    // Why notifications do not reach the desktop, or empty; refreshed at each request. May be empty.
    std::function<std::string()> notificationsReason;
    // Why no tray shows the program's icon, or empty; refreshed at each request. May be empty.
    std::function<std::string()> trayReason;
    // Brings the Bluetooth fields up to date at each request: the system's Bluetooth can come and
    // go while the program runs. May be empty.
    std::function<void(SystemInfo&)> refresh;
    // A configuration file that could not be read at start-up, or was read without some parts; all
    // empty when there was none.
    struct UnreadableConfig {
        std::string path;    // only when it could not be read at all
        std::string keptAs;  // where its bytes are now; empty when they could not be moved or copied
        std::string reason;
        std::vector<std::string> dropped;  // the parts left out ("where: why") of a file read in part
    } unreadableConfig;
};

struct RouteContext {
    MapperRuntime& runtime;
    Settings& settings;
    KeyCapture& keyCapture;
    std::string platform;                                  // added to the state document when non-empty
    std::function<void(std::uint32_t)> parentPidCallback;  // may be empty
    std::function<void()> quit;                            // run after the quit route has answered
    SystemInfo system;
    StateDocumentCache* stateCache = nullptr;  // none: every poll builds its document
};

// The answer of the route matching method and path exactly; nullopt when no route does.
std::optional<HttpResponse> HandleApiRoute(const HttpRequest& request, const RouteContext& context);

// An empty body is an empty object; anything else must be one strict JSON document, or the result
// is the 400 answer carrying the parser's message.
std::variant<nlohmann::json, HttpResponse> ParseJsonBody(std::string_view body);

}  // namespace joycon::webgui
