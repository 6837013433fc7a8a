/*
 * Answers API requests from one table: HandleApiRoute finds the entry whose method and path both
 * match and calls its function with the request and the shared context. Routes that read a body
 * pass it through ObjectBody first, which gives either a JSON object or a finished 400 answer to
 * return as it is. The functions keep nothing between calls; what they change lives in the runtime
 * and the settings behind the context. A failed pairing, save or capture still has status 200, so
 * a client has to read the body to learn the outcome.
 */
#include "http/rest_routes.h"

#include <array>
#include <chrono>
#include <cmath>

#include "capture/key_capture.h"
#include "config/app_config.h"
#include "config/config_error.h"
#include "config/config_json.h"
#include "config/profiles.h"
#include "config/settings.h"
#include "http/browser_refused_ports.h"
#include "http/state_document.h"
#include "http/state_document_cache.h"
#include "mapping/mapper_runtime.h"

namespace joycon::webgui {

namespace {

// An empty reason means available, so a missing callback needs a text of its own; an empty one
// would report a tray that is not there.
nlohmann::json TrayJson(const SystemInfo& system) {
    const std::string reason = system.trayReason ? system.trayReason() : "This build shows no tray icon.";
    return {{"available", reason.empty()}, {"reason", reason}};
}

// Follows the tray's rule: without a callback the answer is fixed, otherwise an empty reason means
// available.
nlohmann::json NotificationsJson(const SystemInfo& system) {
    if (!system.notificationsReason) {
        return {{"available", false}, {"reason", "This build shows no notifications."}};
    }
    const std::string reason = system.notificationsReason();
    return {{"available", reason.empty()}, {"reason", reason}};
}

using nlohmann::json;
using transport::JoyConSide;

// 45 seconds. The capture route answers only when Capture returns, so a client has to be ready to
// wait about that long.
constexpr std::uint32_t kCaptureTimeoutMs = 45000;

// Compact output. Bytes that are not valid UTF-8, as a system's error text may hold, become the
// replacement character; with the library's default handler dump would throw on them.
HttpResponse Json(const json& body) {
    return MakeJsonResponse(body.dump(-1, ' ', false, json::error_handler_t::replace));
}

HttpResponse Success() { return Json({{"ok", true}}); }

// The request itself was understood, so the status stays 200 and the body carries the failure.
HttpResponse Failure(std::string_view message) {
    HttpResponse response = MakeErrorResponse(200, message);
    return response;
}

// Success, or success with the save error as a warning: the action itself was done.
HttpResponse SaveAfterAction(const RouteContext& context) {
    std::string error;
    if (context.settings.Save(error)) return Success();
    return Json({{"ok", true}, {"warning", error}});
}

// The body as a JSON object, or the 400 answer.
std::variant<json, HttpResponse> ObjectBody(const HttpRequest& request) {
    auto parsed = ParseJsonBody(request.body);
    // When parsing failed, the variant holds the error answer, get_if gives null and that answer
    // passes through unchanged. A body such as [1] is valid JSON but is refused here, while an
    // empty body has become {} and passes.
    if (auto* value = std::get_if<json>(&parsed); value && !value->is_object()) {
        return MakeErrorResponse(400, "Request body must be a JSON object.");
    }
    return parsed;
}

// Used with and without the cache. A value added here that the runtime's state version does not
// cover has to join the key in State, as the platform does, or a cached body could outlive a
// change of that value.
std::string StateBody(const RouteContext& context) {
    json document = StateDocumentJson(context.runtime.Snapshot());
    if (!context.platform.empty()) document["platform"] = context.platform;
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

HttpResponse State(const HttpRequest&, const RouteContext& context) {
    if (!context.stateCache) return MakeJsonResponse(StateBody(context));
    // The version is read before the snapshot is taken, so a change in between makes the next
    // poll build again instead of serving the older document under the newer version.
    const StateDocumentKey key{context.runtime.StateVersion(), context.runtime.HostAddress(), context.platform};
    // The builder holds the context by reference, so it may run only during this call and must not
    // be kept by the cache.
    return MakeJsonResponse(context.stateCache->Body(key, [&] { return StateBody(context); }));
}

HttpResponse UiSchema(const HttpRequest&, const RouteContext&) { return Json(UiSchemaJson()); }

HttpResponse Config(const HttpRequest&, const RouteContext& context) {
    return Json(AppConfigToJson(context.settings.Get()));
}

HttpResponse ConfigDefault(const HttpRequest&, const RouteContext& context) {
    // Only answers a document and changes nothing in force. It starts from the built-in defaults
    // and copies back what a reset to defaults should not lose: both pairings, the auto-connect
    // choice and the profiles.
    const AppConfig current = context.settings.Get();
    AppConfig defaults = BuiltinDefaultConfig();
    defaults.leftPairing = current.leftPairing;
    defaults.rightPairing = current.rightPairing;
    defaults.autoConnect = current.autoConnect;
    // The defaults of the active profile: the other profiles stay as they are.
    defaults.profiles = current.profiles;
    return Json(AppConfigToJson(defaults));
}

// Differs from ConnectOnly just in the flag given to Connect. No result is looked at, so the
// answer says that the call was made, not that a controller is connected.
HttpResponse ConnectAndPair(const HttpRequest&, const RouteContext& context) {
    context.runtime.Connect(true);
    return Success();
}

// The side named in the path is not used: both sides are armed.
HttpResponse ConnectOnly(const HttpRequest&, const RouteContext& context) {
    context.runtime.Connect(false);
    return Success();
}

// The side is a template argument because the route table holds plain function pointers, which
// cannot carry a captured value. Each side thus becomes a function of its own with the common
// signature.
template <JoyConSide side>
HttpResponse Disconnect(const HttpRequest&, const RouteContext& context) {
    context.runtime.DisconnectSide(side);
    return Success();
}

template <JoyConSide side>
HttpResponse Pair(const HttpRequest&, const RouteContext& context) {
    // Two texts for two outcomes: the error goes with a false result, while the warning comes with
    // a pairing that succeeded and leaves "ok" true.
    std::string error;
    std::string warning;
    // The pairing was recorded and saved once, as it happened.
    if (!context.runtime.Pair(side, error, &warning)) return Failure(error);
    if (warning.empty()) return Success();
    return Json({{"ok", true}, {"warning", warning}});
}

HttpResponse AutoConnect(const HttpRequest& request, const RouteContext& context) {
    auto body = ObjectBody(request);
    if (auto* refused = std::get_if<HttpResponse>(&body)) return std::move(*refused);
    const json& object = std::get<json>(body);
    // A missing member counts as false, so {} or an empty body switches auto-connect off. A value
    // of another type, such as 1 or "true", is refused before anything changes.
    bool enabled = false;
    if (const auto it = object.find("enabled"); it != object.end()) {
        if (!it->is_boolean()) return MakeErrorResponse(400, "\"enabled\" must be true or false.");
        enabled = it->get<bool>();
    }
    context.settings.SetAutoConnect(enabled);
    return SaveAfterAction(context);
}

HttpResponse ConfigReplace(const HttpRequest& request, const RouteContext& context) {
    auto body = ObjectBody(request);
    if (auto* refused = std::get_if<HttpResponse>(&body)) return std::move(*refused);
    // Read over a copy: a type error part-way leaves the configuration in force untouched.
    const AppConfig current = context.settings.Get();
    AppConfig config = current;
    try {
        AppConfigFromJson(std::get<json>(body), config);
    } catch (const ConfigError& e) {
        return MakeErrorResponse(400, e.what());
    } catch (const json::exception&) {
        return MakeErrorResponse(400, "A member of the configuration cannot be read.");  // the library's words name none
    }
    // The server would move where no page can follow it. A file that already names such a port
    // keeps it (the server serves elsewhere), so the page can still save the rest.
    if (config.serverPort != current.serverPort && BrowsersRefusePort(config.serverPort)) {
        return MakeErrorResponse(400, BrowserRefusedPortMessage(config.serverPort));
    }
    // This route does not save, unlike the auto-connect and profile routes; a client that wants
    // the file written calls /api/config/save as well.
    context.settings.Replace(config);
    return Success();
}

// Saving is the whole action here, so an error makes the answer a failure, not a success with a
// warning as in SaveAfterAction.
HttpResponse ConfigSave(const HttpRequest&, const RouteContext& context) {
    std::string error;
    if (!context.settings.Save(error)) return Failure(error);
    return Success();
}

// A process id: a whole number from 1 to 2^32 - 1; nullopt for anything else.
std::optional<std::uint32_t> ProcessIdOf(const json& value) {
    // The parser stores a whole number without a minus sign as unsigned and a negative one as
    // signed, so -5 matches neither branch and ends as nullopt.
    if (value.is_number_unsigned()) {
        const auto pid = value.get<std::uint64_t>();
        if (pid >= 1 && pid <= UINT32_MAX) return static_cast<std::uint32_t>(pid);
    } else if (value.is_number_float()) {
        // Numbers written as 1234.0 or 1e3 arrive as floating point and are accepted when whole;
        // 12.5 is not. The range is tested before the cast, because converting a double that does
        // not fit the integer type is undefined.
        const double pid = value.get<double>();
        if (pid >= 1 && pid <= UINT32_MAX && std::floor(pid) == pid) return static_cast<std::uint32_t>(pid);
    }
    return std::nullopt;
}

HttpResponse ParentPid(const HttpRequest& request, const RouteContext& context) {
    auto body = ObjectBody(request);
    if (auto* refused = std::get_if<HttpResponse>(&body)) return std::move(*refused);
    const json& object = std::get<json>(body);
    // Stays empty when the member is missing or the number is no valid process id. Both cases
    // answer with status 200 and an error, as does a missing callback; only a value that is not a
    // number gets the 400.
    std::optional<std::uint32_t> pid;
    if (const auto it = object.find("pid"); it != object.end()) {
        if (!it->is_number()) return MakeErrorResponse(400, "\"pid\" must be a number.");
        pid = ProcessIdOf(*it);
    }
    if (!pid || !context.parentPidCallback) return Failure("invalid pid");
    context.parentPidCallback(*pid);
    return Success();
}

HttpResponse Quit(const HttpRequest&, const RouteContext& context) {
    HttpResponse response = Success();
    // Handed over with the response instead of being called: a call here would start the shutdown
    // before this answer was sent.
    response.afterClose = context.quit;
    return response;
}

HttpResponse CaptureKeyRoute(const HttpRequest&, const RouteContext& context) {
    // Blocks the thread of this connection only; other requests are served by their own workers
    // meanwhile.
    const KeyCaptureResult result = context.keyCapture.Capture(std::chrono::milliseconds(kCaptureTimeoutMs));
    if (!result.ok) return Failure(result.error);
    return Json({{"action", result.action}, {"ok", true}, {"token", result.token}});
}

HttpResponse System(const HttpRequest&, const RouteContext& context) {
    // Works on a copy because the context is shared by the connection threads: refresh writes into
    // the object it gets, and two requests at once would otherwise race on the same strings.
    SystemInfo system = context.system;
    if (system.refresh) system.refresh(system);
    const auto& unreadable = system.unreadableConfig;
    // These values stand when there is no focus callback. Otherwise the callback gets them by
    // reference and can overwrite them.
    bool focusAvailable = false;
    std::string focusBackend = "none";
    std::string focusReason = "This build cannot tell which window has the focus.";
    if (system.focus) system.focus(focusAvailable, focusBackend, focusReason);
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, and into an array otherwise, so every entry here has to keep its key and
    // value form.
    return Json({{"ble", {{"adapter", system.bleAdapter}, {"backend", system.bleBackend}, {"reason", system.bleReason}}},
                 {"config",
                  {{"dropped", unreadable.dropped},
                   {"keptAs", unreadable.keptAs},
                   {"reason", unreadable.reason},
                   {"unreadable", unreadable.path}}},
                 {"focus", {{"available", focusAvailable}, {"backend", focusBackend}, {"reason", focusReason}}},
                 {"gamepad", system.gamepad ? system.gamepad()
                                            : json{{"available", false},
                                                   {"error", ""},
                                                   {"reason", "This build offers keyboard and mouse output only."},
                                                   {"supported", false}}},
                 {"notifications", NotificationsJson(system)},
                 {"ok", true},
                 {"output", {{"backend", system.outputBackend}, {"detail", system.outputDetail}}},
                 {"tray", TrayJson(system)}});
}

// {"name": "Drawing"} or {"step": "next" | "previous"}; the switch is saved.
HttpResponse ProfileRoute(const HttpRequest& request, const RouteContext& context) {
    auto body = ObjectBody(request);
    if (auto* refused = std::get_if<HttpResponse>(&body)) return std::move(*refused);
    const json& object = std::get<json>(body);
    const auto nameIt = object.find("name");
    const auto stepIt = object.find("step");
    std::string name;
    // Exactly one of the two members may be present: a body with both, with neither or with a
    // value that is not a string gets the 400 below.
    if (nameIt != object.end() && nameIt->is_string() && stepIt == object.end()) {
        name = nameIt->get<std::string>();
    } else if (stepIt != object.end() && stepIt->is_string() && nameIt == object.end() &&
               (*stepIt == "next" || *stepIt == "previous")) {
        // The step is turned into a name first, so both forms share the selection, the 404 and the
        // save that follow.
        name = ProfileNameAfter(context.settings.Get(), *stepIt == "next" ? 1 : -1);
    } else {
        return MakeErrorResponse(400, "Give \"name\" (a profile's name) or \"step\" (\"next\" or \"previous\").");
    }
    // Like a path naming no route: the name, not the request, is unknown.
    if (!context.settings.SelectProfile(name)) return MakeErrorResponse(404, "No profile is named \"" + name + "\".");
    std::string error;
    // The switch has been made by now, so a failed save only adds a warning and "ok" stays true.
    json answer = {{"active", name}, {"ok", true}};
    if (!context.settings.Save(error)) answer["warning"] = error;
    return Json(answer);
}

// {"kind": "still" | "turn", "action": "start" | "finish" | "cancel"}
template <JoyConSide side>
HttpResponse GyroCalibrate(const HttpRequest& request, const RouteContext& context) {
    auto body = ObjectBody(request);
    if (auto* refused = std::get_if<HttpResponse>(&body)) return std::move(*refused);
    const json& object = std::get<json>(body);
    const auto kindIt = object.find("kind");
    const auto actionIt = object.find("action");
    // The order of the tests matters: the iterator may be dereferenced only once it is known not
    // to be end().
    if (kindIt == object.end() || !kindIt->is_string() || (*kindIt != "still" && *kindIt != "turn")) {
        return MakeErrorResponse(400, "\"kind\" must be \"still\" or \"turn\".");
    }
    if (actionIt == object.end() || !actionIt->is_string() ||
        (*actionIt != "start" && *actionIt != "finish" && *actionIt != "cancel")) {
        return MakeErrorResponse(400, "\"action\" must be \"start\", \"finish\" or \"cancel\".");
    }
    // The checks above leave only known words, so the last branch of each choice can only mean
    // "turn" or "cancel". A new word has to be added to both the check and the choice, or it would
    // be taken for one of these.
    const GyroCalibrationKind kind = *kindIt == "still" ? GyroCalibrationKind::Still : GyroCalibrationKind::Turn;
    const GyroCalibrationCommand command = *actionIt == "start"    ? GyroCalibrationCommand::Start
                                           : *actionIt == "finish" ? GyroCalibrationCommand::Finish
                                                                   : GyroCalibrationCommand::Cancel;
    std::string warning;
    // The error is the return value here, empty on success, where Pair returns a bool and fills a
    // string.
    const std::string error = context.runtime.CalibrateGyro(side, kind, command, &warning);
    if (!error.empty()) return Failure(error);
    if (warning.empty()) return Success();
    return Json({{"ok", true}, {"warning", warning}});
}

// The views point at string literals, which live as long as the program, and a plain function
// pointer allows the table to be a compile-time constant.
struct Route {
    std::string_view method;
    std::string_view path;
    HttpResponse (*handle)(const HttpRequest&, const RouteContext&);
};

// Paths are compared whole, so "/api/connect" does not catch "/api/connect/left" and the order of
// entries does not matter as long as no pair of method and path appears twice.
constexpr std::array kRoutes{
    Route{"GET", "/api/state", State},
    Route{"GET", "/api/ui-schema", UiSchema},
    Route{"GET", "/api/config", Config},
    Route{"GET", "/api/config/default", ConfigDefault},
    Route{"POST", "/api/connect/pair", ConnectAndPair},
    Route{"POST", "/api/connect", ConnectOnly},
    Route{"POST", "/api/connect/left", ConnectOnly},
    Route{"POST", "/api/connect/right", ConnectOnly},
    Route{"POST", "/api/disconnect/left", Disconnect<JoyConSide::Left>},
    Route{"POST", "/api/disconnect/right", Disconnect<JoyConSide::Right>},
    Route{"POST", "/api/pair/left", Pair<JoyConSide::Left>},
    Route{"POST", "/api/pair/right", Pair<JoyConSide::Right>},
    Route{"POST", "/api/autoconnect", AutoConnect},
    Route{"POST", "/api/config/replace", ConfigReplace},
    Route{"POST", "/api/config/save", ConfigSave},
    Route{"POST", "/api/parent-pid", ParentPid},
    Route{"POST", "/api/quit", Quit},
    Route{"POST", "/api/capture-key", CaptureKeyRoute},
    Route{"GET", "/api/system", System},
    Route{"POST", "/api/profile", ProfileRoute},
    Route{"POST", "/api/gyro/calibrate/left", GyroCalibrate<JoyConSide::Left>},
    Route{"POST", "/api/gyro/calibrate/right", GyroCalibrate<JoyConSide::Right>},
};

}  // namespace

std::variant<json, HttpResponse> ParseJsonBody(std::string_view body) {
    if (body.empty()) return json::object();
    try {
        // No callback, exceptions on, comments not accepted. With exceptions off, a malformed body
        // would come back as a discarded value and miss the catch below.
        return json::parse(body, nullptr, true, false);
    } catch (const json::exception& e) {
        // Malformed text and numbers beyond a double alike.
        return MakeErrorResponse(400, "Request body is " + DescribeParseError(e, body) + ".");
    }
}

// A known path with another method, such as GET /api/quit, also gives nullopt, so the caller
// cannot tell it from an unknown path.
std::optional<HttpResponse> HandleApiRoute(const HttpRequest& request, const RouteContext& context) {
    for (const Route& route : kRoutes) {
        if (route.method == request.method && route.path == request.path) return route.handle(request, context);
    }
    return std::nullopt;
}

}  // namespace joycon::webgui
