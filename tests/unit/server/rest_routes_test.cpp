/*
 * Hands hand-built requests straight to the server's Handle and checks the status, content type
 * and exact body of each answer. A POST that changes the configuration goes from the server into
 * Settings, whose subscriber passes the change on to the runtime, so the tests read the effect
 * back from the runtime, the state document or the saved file. Store, settings and server are each
 * built over the one before, which is why swapping the store means wiring the rest again. Status
 * 200 alone does not mean success: several routes answer 200 with "ok" false and an error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/key_capture.h"
#include "config/app_config.h"
#include "config/config_json.h"
#include "config/config_store.h"
#include "config/settings.h"
#include "http/socket_api.h"
#include "http/web_assets.h"
#include "http/web_gui_server.h"
#include "mapping/mapper_runtime.h"

using namespace joycon::webgui;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The routes over a runtime without Bluetooth or output, and a configuration file in a scratch folder.
class RestRoutesTest : public ::testing::Test {
protected:
    RestRoutesTest() {
        // The test's name keeps the folders of different tests apart. Removing the folder before
        // creating it clears what an aborted run may have left, so each test starts without a
        // config.json.
        folder_ = fs::temp_directory_path() / ("server_routes_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        store_ = std::make_unique<ConfigStore>(folder_ / "config.json");
        Wire();
    }
    // The settings and the server over the current store; the runtime follows the settings.
    void Wire() {
        // The server was built over the settings object that is replaced below, so it goes first
        // and cannot outlive it.
        server_.reset();
        // On the first call there are no settings yet and the runtime supplies the starting
        // configuration. On a later call the current settings carry over, so only the store
        // changes and the values in force survive.
        const AppConfig current = settings_ ? settings_->Get() : runtime_.GetConfig();
        settings_ = std::make_unique<Settings>(*store_);
        // The seed goes in before the subscription below, so the callback is not yet registered
        // when this replacement happens.
        settings_->Replace(current);
        // Each kind of change goes to the matching runtime call, and a kind not listed here leaves
        // the runtime alone. Tests that read runtime_.GetConfig() after a request depend on this
        // link.
        settings_->Subscribe([this](ConfigChange change, const AppConfig& config) {
            if (change == ConfigChange::Replaced) runtime_.ApplyConfig(config);
            if (change == ConfigChange::AutoConnect) runtime_.SetAutoConnect(config.autoConnect);
            if (change == ConfigChange::Pairing) runtime_.SetPairings(config);
        });
        server_ = std::make_unique<WebGuiServer>(runtime_, *settings_, sockets_);
    }
    ~RestRoutesTest() override {
        server_.reset();
        fs::remove_all(folder_);
    }

    // Runs the handler on the test's own thread, with no connection involved. A follow-up action
    // in the response's afterClose is returned and not run, so a test has to call it itself.
    HttpResponse Call(const std::string& method, const std::string& path, const std::string& body = "") {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.body = body;
        return server_->Handle(request);
    }

    // Status 200 and the body; a failed expectation otherwise.
    std::string Ok(const std::string& method, const std::string& path, const std::string& body = "") {
        // EXPECT rather than ASSERT, so the body is returned even after a mismatch and the
        // caller's own comparison still shows what came back.
        const HttpResponse response = Call(method, path, body);
        EXPECT_EQ(response.status, 200) << path << " " << body;
        EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
        return response.body;
    }

    // Reads the file from disk instead of asking the store, so it proves what was really written.
    // If nothing was saved the parse throws and the test fails.
    json SavedFile() {
        std::ifstream in(folder_ / "config.json");
        return json::parse(in);
    }

    // Makes every later save fail while the configuration in force stays as it was. Wire has to
    // follow at once, because settings_ was built over the store that this assignment destroys.
    void BreakTheConfigFile() {
        store_ = std::make_unique<ConfigStore>(folder_);  // a folder cannot be written as a file
        Wire();
    }

    // The order of these members matters, since they are destroyed from the last to the first: the
    // server goes before the settings, the settings before the store, and the runtime and socket
    // API outlive all three. sockets_ refers to *socketApi_ and so must stay below it.
    fs::path folder_;
    MapperRuntime runtime_{nullptr, nullptr};
    std::unique_ptr<SocketApi> socketApi_ = MakeSystemSocketApi();
    SocketApi& sockets_ = *socketApi_;
    std::unique_ptr<ConfigStore> store_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<WebGuiServer> server_;
};

}  // namespace

TEST_F(RestRoutesTest, StateDocumentAndPlatform) {
    json state = json::parse(Ok("GET", "/api/state"));
    EXPECT_EQ(state["ok"], true);
    EXPECT_EQ(state["left"]["status"], "disconnected");
    // Until SetPlatform is called the key is absent, not empty or null.
    EXPECT_FALSE(state.contains("platform"));

    server_->SetPlatform("windows-vexil");
    state = json::parse(Ok("GET", "/api/state"));
    EXPECT_EQ(state["platform"], "windows-vexil");
    // The library's default object type keeps its keys sorted, so parsing an answer and dumping it
    // again gives the same text only if the server wrote it that way.
    EXPECT_EQ(state.dump(), Ok("GET", "/api/state"));  // compact, keys in byte order
}

// Polls reuse the last document until the runtime changes; every change shows at the next poll.
TEST_F(RestRoutesTest, StateDocumentFollowsEveryChange) {
    const std::string first = Ok("GET", "/api/state");
    EXPECT_EQ(Ok("GET", "/api/state"), first);
    // The changes below arrive by different ways: a runtime notice, a route that goes through the
    // settings, a value held by the server itself, and a controller event. A reused document that
    // missed one of them would show stale data here.
    runtime_.RaiseNotice("portSwitchFailed", 8080, "taken");
    EXPECT_EQ(json::parse(Ok("GET", "/api/state"))["notice"]["port"], 8080);
    Ok("POST", "/api/autoconnect", R"({"enabled":false})");
    EXPECT_EQ(json::parse(Ok("GET", "/api/state"))["pairing"]["autoConnect"], false);
    server_->SetPlatform("windows-vexil");
    EXPECT_EQ(json::parse(Ok("GET", "/api/state"))["platform"], "windows-vexil");
    // The lambda is called on the spot to build the event, so only three fields are named and the
    // others keep their defaults.
    runtime_.HandleEvent([] {
        joycon::transport::ControllerEvent event;
        event.type = joycon::transport::ControllerEventType::Error;
        event.side = joycon::transport::JoyConSide::Left;
        event.message = "Out of range.";
        return event;
    }());
    EXPECT_EQ(json::parse(Ok("GET", "/api/state"))["left"]["error"], "Out of range.");
}

TEST_F(RestRoutesTest, UnknownMethodOrPathIsAnAssetRequest) {
    // Methods and paths match exactly, including case. A known path with the wrong method, such as
    // POST /api/state, is not answered with 405 but falls through to the asset lookup and ends as
    // 404.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/api/state"}, {"GET", "/api/quit"}, {"GET", "/api/nothing"}, {"get", "/api/state"},
             {"GET", "/INDEX.HTML"}, {"GET", "//index.html"}, {"GET", ""}}) {
        const HttpResponse response = Call(method, path);
        EXPECT_EQ(response.status, 404) << method << " " << path;
        EXPECT_EQ(response.body, R"({"error":"File not found.","ok":false})");
    }
    const HttpResponse root = Call("GET", "/");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.contentType, "text/html; charset=utf-8");
    // The asset lookup does not look at the method: DELETE /index.html gives the same page as GET
    // /, and "/" stands for index.html.
    EXPECT_EQ(root.body, Call("DELETE", "/index.html").body);
    EXPECT_EQ(root.body, ServeAsset("index.html").body);
}

TEST_F(RestRoutesTest, ConfigurationReads) {
    EXPECT_EQ(Ok("GET", "/api/ui-schema"), UiSchemaJson().dump());
    EXPECT_EQ(Ok("GET", "/api/config"), AppConfigToJson(runtime_.GetConfig()).dump());

    // The default document is not purely the built-in one: autoConnect and the pairing are kept
    // from the configuration in force, so loading defaults does not forget a paired controller.
    // Port 8080 and deadzone 1234 are set here to show that such values do go back.
    AppConfig live = runtime_.GetConfig();
    live.serverPort = 8080;
    live.autoConnect = false;
    live.leftPairing = {true, 0xAABBCCDDEEFFull, 0x112233445566ull, "Joy-Con (L)"};
    live.leftStick.deadzone = 1234;
    settings_->Replace(live);

    AppConfig expected = BuiltinDefaultConfig();
    expected.autoConnect = false;
    expected.leftPairing = live.leftPairing;
    EXPECT_EQ(Ok("GET", "/api/config/default"), AppConfigToJson(expected).dump());
}

TEST_F(RestRoutesTest, AutoConnect) {
    EXPECT_EQ(Ok("POST", "/api/autoconnect", R"({"enabled":true})"), R"({"ok":true})");
    EXPECT_TRUE(runtime_.GetConfig().autoConnect);
    EXPECT_EQ(Ok("POST", "/api/autoconnect"), R"({"ok":true})");  // missing reads as false
    EXPECT_FALSE(runtime_.GetConfig().autoConnect);
    EXPECT_EQ(SavedFile()["pairing"]["autoConnect"], false);

    // Set to true first, because a refused body wrongly read as "missing, so false" would then
    // show as a change. An empty body is accepted above, but a single space is already malformed.
    settings_->SetAutoConnect(true);
    for (const std::string body : {"{", "true", "[]", R"({"enabled":1})", R"({"enabled":null})", " "}) {
        const HttpResponse response = Call("POST", "/api/autoconnect", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json::parse(response.body)["ok"], false);
        EXPECT_TRUE(runtime_.GetConfig().autoConnect) << body;
    }
    EXPECT_EQ(Call("POST", "/api/autoconnect", "{").body,
              R"({"error":"Request body is not valid JSON: it ends before the document does.","ok":false})");

    // A failed save does not undo the switch: the answer stays ok and carries a warning. The save
    // route, tested further down, reports the same failure as "ok" false.
    BreakTheConfigFile();
    const json answer = json::parse(Ok("POST", "/api/autoconnect", R"({"enabled":true})"));
    EXPECT_EQ(answer["ok"], true);
    EXPECT_FALSE(answer["warning"].get<std::string>().empty());
    EXPECT_TRUE(runtime_.GetConfig().autoConnect);
}

TEST_F(RestRoutesTest, ConfigReplaceAndSave) {
    const AppConfig before = runtime_.GetConfig();
    // An empty body counts as a request without changes, not as malformed JSON.
    EXPECT_EQ(Ok("POST", "/api/config/replace"), R"({"ok":true})");
    EXPECT_EQ(runtime_.GetConfig(), before);

    // Not JSON, not an object, or a wrong type part-way: nothing changes, not even the parts read first.
    for (const std::string body : {"{\"mouse\":", "[1]", "5",
                                   R"({"mouse":{"left":{"baseSensitivity":0.5}},"sticks":{"left":{"up":5}}})",
                                   R"({"server":{"port":"8080"}})"}) {
        const HttpResponse response = Call("POST", "/api/config/replace", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json::parse(response.body)["ok"], false);
        EXPECT_EQ(runtime_.GetConfig(), before) << body;
    }
    // The answer names the member and what it must be, in none of the JSON library's words.
    const struct {
        const char* body;
        const char* error;
    } refusals[] = {
        {R"({"server":{"port":"8080"}})", "server.port: expected a number, found text"},
        {R"({"bindings":{"left":{"ZL":{"press":5}}}})",
         "bindings.left.ZL.press: expected an action id or an action object, found a number"},
        {"{\"mouse\":\n  {\"left\": nul}}", "Request body is not valid JSON at line 2, column 15."},
    };
    for (const auto& r : refusals) {
        const HttpResponse response = Call("POST", "/api/config/replace", r.body);
        EXPECT_EQ(response.status, 400) << r.body;
        EXPECT_EQ(response.body, json({{"error", r.error}, {"ok", false}}).dump()) << r.body;
    }

    // A number out of range is corrected, not refused: deadzone -5 is answered with ok and ends as
    // 0. Only a wrong type leads to 400.
    EXPECT_EQ(Ok("POST", "/api/config/replace", R"({"server":{"port":8080},"sticks":{"left":{"deadzone":-5}}})"),
              R"({"ok":true})");
    EXPECT_EQ(runtime_.GetConfig().serverPort, 8080);
    EXPECT_EQ(runtime_.GetConfig().leftStick.deadzone, 0);
    EXPECT_FALSE(fs::exists(folder_ / "config.json"));  // replacing does not save

    // This route does not read its body, so text that is not JSON is accepted.
    EXPECT_EQ(Ok("POST", "/api/config/save", "ignored"), R"({"ok":true})");
    EXPECT_EQ(SavedFile()["server"]["port"], 8080);

    BreakTheConfigFile();
    const json failed = json::parse(Ok("POST", "/api/config/save"));
    EXPECT_EQ(failed["ok"], false);
    EXPECT_FALSE(failed["error"].get<std::string>().empty());
}

// A port web browsers refuse would strand every page: refused with the reason, unless the
// configuration in force already names it (a file holding one must still let the rest be saved).
TEST_F(RestRoutesTest, PortsBrowsersRefuseAreRefused) {
    struct Case {
        int port;
        bool refused;
    };
    // Accepted ports sit close to refused ones, 6664 near 6667 and 10081 beside 10080, so a check
    // that blocked whole ranges would fail here.
    const Case cases[] = {{10080, true}, {6000, true}, {6667, true}, {1, true}, {4190, true},
                          {8080, false}, {6664, false}, {10081, false}, {17777, false}};
    // All cases share one server, and an accepted port stays in force for the next case. The
    // refused ports come first, so none of them is the port in force when it is asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const HttpResponse response =
            Call("POST", "/api/config/replace", R"({"server":{"port":)" + std::to_string(c.port) + "}}");
        if (c.refused) {
            EXPECT_EQ(response.status, 400);
            EXPECT_EQ(json::parse(response.body)["error"],
                      "Port " + std::to_string(c.port) + " is refused by web browsers (ERR_UNSAFE_PORT): choose another port.");
            EXPECT_NE(runtime_.GetConfig().serverPort, c.port);
        } else {
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(runtime_.GetConfig().serverPort, c.port);
        }
    }
    // Goes through the settings directly, past the route's port check, to bring 10080 into force.
    // Sending the same port again is then accepted, and the deadzone of 100 in the same body takes
    // effect.
    AppConfig holding = runtime_.GetConfig();
    holding.serverPort = 10080;
    settings_->Replace(holding);
    EXPECT_EQ(Ok("POST", "/api/config/replace", R"({"server":{"port":10080},"sticks":{"left":{"deadzone":100}}})"),
              R"({"ok":true})");
    EXPECT_EQ(runtime_.GetConfig().leftStick.deadzone, 100);
}

TEST_F(RestRoutesTest, ParentPid) {
    const std::string invalid = R"({"error":"invalid pid","ok":false})";
    // Without a callback even a good pid gets the answer for an invalid one, still with status
    // 200.
    EXPECT_EQ(Ok("POST", "/api/parent-pid", R"({"pid":1234})"), invalid);  // no callback yet

    std::vector<std::uint32_t> pids;
    server_->SetParentPidCallback([&pids](std::uint32_t pid) { pids.push_back(pid); });
    EXPECT_EQ(Ok("POST", "/api/parent-pid", R"({"pid":1234})"), R"({"ok":true})");
    EXPECT_EQ(Ok("POST", "/api/parent-pid", R"({"pid":4294967295})"), R"({"ok":true})");
    // Numbers that are no usable pid, or none at all, are answered with 200 and "ok" false.
    // 4294967295 is the largest 32-bit value and passes; one more is refused instead of wrapping
    // to 0, and 1.5 is not cut to 1. A wrong type or a body that is not an object gets 400, as the
    // next loop shows.
    for (const std::string body : {"", "{}", R"({"pid":0})", R"({"pid":-1})", R"({"pid":1.5})", R"({"pid":4294967296})"}) {
        EXPECT_EQ(Ok("POST", "/api/parent-pid", body), invalid) << body;
    }
    for (const std::string body : {"pid=5", R"({"pid":"5"})", R"({"pid":null})", "[5]"}) {
        EXPECT_EQ(Call("POST", "/api/parent-pid", body).status, 400) << body;
    }
    // Only the two accepted pids reached the callback, in the order they were sent.
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{1234, 4294967295u}));
}

TEST_F(RestRoutesTest, NumbersBeyondADoubleAreMalformedBodies) {
    const AppConfig before = runtime_.GetConfig();
    for (const char* path : {"/api/config/replace", "/api/autoconnect", "/api/parent-pid"}) {
        // The largest double is about 1.8e308. The JSON library reports 1e400 as out_of_range and
        // not as parse_error, so a handler that caught only syntax errors would let it through.
        const HttpResponse response = Call("POST", path, R"({"a":1e400})");
        EXPECT_EQ(response.status, 400) << path;
        EXPECT_EQ(json::parse(response.body)["error"], "Request body is not valid JSON: a number in it is too large.");
    }
    EXPECT_EQ(runtime_.GetConfig(), before);
}

TEST_F(RestRoutesTest, ControllerRoutesWithoutControllers) {
    // The runtime has no Bluetooth here, so ok means only that the request was taken, not that a
    // controller was found. Pairing needs a connected controller and says so, again with status
    // 200.
    for (const char* path : {"/api/connect", "/api/connect/left", "/api/connect/right", "/api/connect/pair",
                             "/api/disconnect/left", "/api/disconnect/right"}) {
        EXPECT_EQ(Ok("POST", path, "anything"), R"({"ok":true})") << path;
    }
    for (const char* path : {"/api/pair/left", "/api/pair/right"}) {
        EXPECT_EQ(Ok("POST", path),
                  R"({"error":"Controller is not connected. Connect it first (hold SYNC).","ok":false})");
    }
}

TEST_F(RestRoutesTest, GyroCalibrationBodiesAndADisconnectedSide) {
    // The left side is disconnected too, yet these bodies get 400: the body is checked before the
    // connection. Only a well-formed request, like the one after the loop, gets as far as the "not
    // connected" answer.
    for (const char* body : {R"({"action":"start"})", R"({"kind":"spin","action":"start"})", R"({"kind":"still"})",
                             R"({"kind":"turn","action":1})", "[]"}) {
        const HttpResponse response = Call("POST", "/api/gyro/calibrate/left", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json::parse(response.body)["ok"], false) << body;
    }
    EXPECT_EQ(Ok("POST", "/api/gyro/calibrate/right", R"({"kind":"turn","action":"finish"})"),
              R"({"error":"Controller is not connected.","ok":false})");
    const json state = json::parse(Ok("GET", "/api/state"));
    EXPECT_EQ(state["gyro"]["left"]["calibration"]["state"], "idle");
    EXPECT_EQ(state["gyro"]["right"]["rate"], json::parse("[0.0,0.0,0.0]"));
}

// A name the configuration does not know is answered as a path the server does not know: 404 with
// {"error", "ok": false}; the profile in force stays and nothing is saved.
TEST_F(RestRoutesTest, ProfileSwitchByNameOrStepAndAnUnknownName) {
    Ok("POST", "/api/config/replace", R"({"profiles":{"list":[{"name":"Default"},{"name":"Game"}]}})");
    EXPECT_EQ(Ok("POST", "/api/profile", R"({"name":"Game"})"), R"({"active":"Game","ok":true})");
    EXPECT_EQ(SavedFile()["profiles"]["active"], "Game");
    // Game is the last of the two profiles, so a step to the next one wraps around to Default.
    EXPECT_EQ(Ok("POST", "/api/profile", R"({"step":"next"})"), R"({"active":"Default","ok":true})");

    // The switches above saved the file. It is removed so that its absence at the end proves the
    // unknown name wrote nothing.
    fs::remove(folder_ / "config.json");
    const HttpResponse unknown = Call("POST", "/api/profile", R"({"name":"Nope"})");
    const HttpResponse noRoute = Call("POST", "/api/disconnect/up");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.status, noRoute.status);
    EXPECT_EQ(unknown.contentType, noRoute.contentType);
    EXPECT_EQ(unknown.body, R"({"error":"No profile is named \"Nope\".","ok":false})");
    EXPECT_EQ(settings_->Get().profiles.active, "Default");
    EXPECT_FALSE(fs::exists(folder_ / "config.json"));

    // Exactly one of name and step must be given, with the right type and a known step. Neither or
    // both is a malformed request with 400, unlike a well-formed name that is not found.
    for (const char* body : {"{}", R"({"name":1})", R"({"step":"up"})", R"({"name":"Game","step":"next"})"}) {
        EXPECT_EQ(Call("POST", "/api/profile", body).status, 400) << body;
    }
}

TEST_F(RestRoutesTest, QuitAnswersFirstAndThenRunsTheHandler) {
    std::atomic<int> quits{0};
    server_->SetQuitHandler([&quits] { ++quits; });
    const HttpResponse response = Call("POST", "/api/quit");
    EXPECT_EQ(response.body, R"({"ok":true})");
    // Handling the request only stores the handler in afterClose. Whoever sends the response runs
    // it afterwards, so the client gets its answer before the program ends.
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(response.afterClose);
    response.afterClose();
    EXPECT_EQ(quits, 1);
}

namespace {

// Delivers its key at the first wait and nothing at later ones, because the exchange empties key_.
// The deadline is ignored, so no test has to wait for real input.
class OneKeyHook : public IKeyHook {
public:
    explicit OneKeyHook(std::optional<std::uint16_t> key) : key_(key) {}
    bool Install() override { return true; }
    std::optional<std::uint16_t> WaitKeyDown(Clock::time_point) override { return std::exchange(key_, std::nullopt); }
    void Uninstall() override {}

private:
    std::optional<std::uint16_t> key_;
};

}  // namespace

TEST_F(RestRoutesTest, CaptureKey) {
    // With an empty factory there is no hook to install, which the route reports as hook_failed.
    // Below, key 0x70 comes back as F1, while 0x1B cancels the capture instead of being returned
    // as a key.
    SetKeyHookFactory({});
    EXPECT_EQ(Ok("POST", "/api/capture-key"), R"({"error":"hook_failed","ok":false})");

    SetKeyHookFactory([] { return std::make_unique<OneKeyHook>(0x70); });
    EXPECT_EQ(Ok("POST", "/api/capture-key"), R"({"action":"key_custom:F1","ok":true,"token":"F1"})");
    SetKeyHookFactory([] { return std::make_unique<OneKeyHook>(0x1B); });
    EXPECT_EQ(Ok("POST", "/api/capture-key"), R"({"error":"cancelled","ok":false})");
    // The factory is set through a free function and is not part of the fixture, so it would stay
    // in place for later tests if it were not cleared.
    SetKeyHookFactory({});
}
