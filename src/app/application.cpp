#include "app/application.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/backend_choice.h"
#include "app/config_location.h"
#include "app/console_input.h"
#include "app/instance_client.h"
#include "app/instance_command.h"
#include "app/local_url.h"
#include "app/os_services.h"
#include "app/parent_watcher.h"
#include "app/port_file.h"
#include "desktop/desktop_presence.h"
#include "desktop/tray.h"
#include "app/process_end.h"
#include "app/server_port.h"
#include "app/shell_wait.h"
#include "app/stop_signals.h"
#include "common/clock.h"
#include "config/config_json.h"
#include "config/config_store.h"
#include "common/utf8_path.h"
#include "config/profiles.h"
#include "config/settings.h"
#include "config/system_sync.h"
#include "focus/focus_watcher.h"
#include "http/browser_refused_ports.h"
#include "http/socket_api.h"
#include "http/web_gui_server.h"
#include "mapping/mapper_runtime.h"
#include "output/repeating_output_sink.h"
#include "transport/controller_manager.h"

namespace joycon::app {
namespace {

using namespace std::chrono_literals;

// How long the server must have been without requests before it follows a new configured port:
// the page applies a new port and saves it in two requests that a move between them would split.
constexpr std::uint64_t kPortFollowQuietMs = 400;
constexpr std::uint64_t kPortFollowLongestWaitMs = 3000;
constexpr const char* kEmbeddedPlatform = "windows-vexil";  // what the page and host expect

std::filesystem::path ConfigPath(const CommandLineOptions& options) {
    return ChooseConfigPath({PathFromUtf8(options.configPath), ExecutableFolder(), UserConfigFolder(),
                             [](const std::filesystem::path& file) {
                                 std::error_code ignored;
                                 return std::filesystem::exists(file, ignored);
                             }});
}

// Another instance on the same configuration would fight this one for the controllers and the
// file. Stand-alone, a second start shows the running one instead; embedded, it is an error.
// Returns the exit status when this start must end, else nothing (the lock then held, if any).
InstanceClaim ClaimFor(const std::filesystem::path& config) {
    std::filesystem::path folder = UserRuntimeFolder();
    if (folder.empty()) folder = std::filesystem::absolute(config).parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return ClaimInstance(InstanceLockPath(folder, config), config.string());
}

std::optional<int> ClaimOrShowRunning(const CommandLineOptions& options, const std::filesystem::path& config,
                                      std::unique_ptr<InstanceLock>& lock) {
    InstanceClaim claim = ClaimFor(config);
    if (claim.lock) {
        lock = std::move(claim.lock);
        return std::nullopt;
    }
    if (!claim.other) {
        std::cerr << "Cannot tell whether another instance runs (" << claim.error << "); starting anyway.\n";
        return std::nullopt;
    }
    const RunningInstance& other = *claim.other;
    if (options.embedded) {
        std::cerr << "Another instance (pid " << other.pid << ") already uses the configuration " << config.string()
                  << "; an embedded instance needs a configuration of its own (--config).\n";
        return 1;
    }
    std::cout << "joycon2-mapper already runs (pid " << other.pid << ") with the configuration " << config.string();
    if (other.port != 0) {
        const std::string url = MakeLocalUrl(other.port);
        std::cout << ", its page is " << url;
        if (!options.noBrowser) OpenInBrowser(url);
    }
    std::cout << ".\n" << std::flush;
    return 0;
}

// Everything that lives for the run, torn down in an order where nothing is used after it is
// gone: the watcher (it may end the process through the runtime), the server (its connections
// use runtime and store), the runtime (its event thread saves through the store), the store.
struct Session {
    ProcessEnd& processEnd;
    std::unique_ptr<ParentWatcher> watcher;
    std::unique_ptr<webgui::DesktopPresence> presence;  // told by the runtime, the settings and the focus
    std::unique_ptr<webgui::MapperRuntime> runtime;
    std::unique_ptr<webgui::ConfigStore> store;
    std::unique_ptr<webgui::Settings> settings;  // after the runtime: its event thread records pairings
    std::unique_ptr<webgui::SocketApi> sockets;
    std::unique_ptr<webgui::WebGuiServer> server;
    std::unique_ptr<webgui::FocusWatcher> focus;  // switches profiles through settings and runtime

    explicit Session(ProcessEnd& end) : processEnd(end) {}
    ~Session() {
        if (watcher) watcher->Stop();
        if (presence) presence->SetTray(nullptr);  // its menu acts on the server, settings and runtime
        focus.reset();
        webgui::ProcessKeyCapture().Abort();
        server.reset();
        sockets.reset();
        processEnd.SetReleaseOutputs({});
        runtime.reset();
        settings.reset();
        presence.reset();
        store.reset();
        webgui::SetKeyHookFactory({});
    }
};

std::string FocusLine(const webgui::FocusAvailability& focus) {
    if (!focus.available) return "not followed (" + focus.reason + ")";
    return focus.reason.empty() ? focus.backend : focus.backend + " (" + focus.reason + ")";
}

// Why the last start of the server failed, as specific as the sockets can tell.
std::string StartFailureReason(const webgui::SocketApi& sockets, const std::string& error) {
    const std::string detail = sockets.LastErrorText();
    return detail.empty() ? error : detail;
}

// Starts the server on the first port; a configured port that cannot be used falls back to the
// standard port, then to one the system chooses, so that no saved configuration keeps the program
// from starting. Returns the configured port that failed (0: none) or nullopt when nothing works.
std::optional<std::uint16_t> StartServer(webgui::WebGuiServer& server, const webgui::SocketApi& sockets,
                                         const CommandLineOptions& options, std::uint16_t configPort) {
    const std::uint16_t first = FirstServerPort(options, configPort);
    std::string error;
    // A port browsers refuse would serve no page: a configured one falls back as a busy one does.
    const bool refused = !options.portGiven && !options.embedded && webgui::BrowsersRefusePort(first);
    if (!refused && server.Start(first, error)) return 0;
    const std::string reason = refused ? "web browsers refuse to open pages on it" : StartFailureReason(sockets, error);
    if (options.portGiven || options.embedded) {
        std::cerr << "Failed to start Web GUI server: " << error << "\n";
        return std::nullopt;
    }
    for (const std::uint16_t fallback : {kStandardServerPort, std::uint16_t{0}}) {
        if (fallback == first || !server.Start(fallback, error)) continue;
        std::cout << "Configured port " << first << " cannot be used (" << reason << "); serving on port "
                  << server.Port() << " instead.\n";
        return first;
    }
    std::cerr << "Failed to start Web GUI server: " << error << "\n";
    return std::nullopt;
}

ProcessEnd& TheProcessEnd() {
    static ProcessEnd end;
    return end;
}

}  // namespace

int RunInstanceCommandLine(const std::vector<std::string>& args) {
    InstanceCommand command;
    std::string error;
    if (!ParseInstanceCommand(args, command, error)) {
        std::cerr << error << "\nRun joycon2-mapper --help for the commands.\n";
        return kCommandUsage;
    }
    CommandLineOptions options;
    options.configPath = command.configPath;
    const std::filesystem::path config = ConfigPath(options);
    InstanceClaim claim = ClaimFor(config);
    if (claim.lock || !claim.other) {
        // The lock taken here is let go at once: it only shows that nothing holds it.
        std::cerr << "No joycon2-mapper runs with the configuration " << config.string() << ".\n";
        return kCommandNoInstance;
    }
    const RunningInstance& other = *claim.other;
    if (other.port == 0) {
        std::cerr << "joycon2-mapper (pid " << other.pid << ") is still starting; try again in a moment.\n";
        return kCommandFailed;
    }
    const std::unique_ptr<webgui::SocketApi> sockets = webgui::MakeSystemSocketApi();
    if (!sockets->Startup()) {
        std::cerr << "The system's sockets cannot be used.\n";
        return kCommandFailed;
    }
    const int status = RunInstanceCommand(
        command,
        [&](const std::string& method, const std::string& path, const std::string& body) {
            return RequestInstance(*sockets, other.port, method, path, body);
        },
        std::cout, std::cerr);
    sockets->Cleanup();
    return status;
}

int RunApplication(const CommandLineOptions& options) {
    StopSignals stopSignals;
    ShellWait shellWait;  // before the session: its threads wake it until they end

    const std::filesystem::path configPath = ConfigPath(options);
    std::unique_ptr<InstanceLock> instanceLock;
    if (const auto status = ClaimOrShowRunning(options, configPath, instanceLock)) return *status;

    // Before any thread starts: a bad scenario file ends the start-up cleanly.
    Backends backends;
    try {
        backends = ChooseBackends(options);
    } catch (const std::runtime_error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }

    Session session(TheProcessEnd());
    if (options.parentPid != 0 || options.embedded) {
        session.watcher = std::make_unique<ParentWatcher>(options.parentPid, MakeProcessWatch(),
                                                          [] { TheProcessEnd().EndNow(0); });
        session.watcher->Start();
    }

    session.runtime = std::make_unique<webgui::MapperRuntime>(
        backends.bluetooth, std::make_shared<webgui::RepeatingOutputSink>(backends.output));
    webgui::MapperRuntime& runtime = *session.runtime;
    session.processEnd.SetReleaseOutputs([&runtime] { runtime.CloseOutputs(); });
    session.presence = std::make_unique<webgui::DesktopPresence>(webgui::MakeNotificationSink());
    webgui::DesktopPresence& presence = *session.presence;
    runtime.SetObservers([&presence](const transport::ControllerEvent& event) { presence.ControllerEvent(event); },
                         [&presence](transport::JoyConSide side, int level) { presence.BatteryLevel(side, level); });
    webgui::SetKeyHookFactory(backends.keyHook);
    std::cout << DescribeBackends(backends, options) << std::flush;

    std::cout << "Configuration: " << configPath.string() << "\n";
    session.store = std::make_unique<webgui::ConfigStore>(configPath, webgui::SystemSyncToDisk);
    webgui::ConfigStore& store = *session.store;
    for (const auto& stale : store.RemoveStaleTemporaryFiles()) {
        std::cout << "Removed " << stale.string() << ", left by an interrupted save.\n";
    }
    session.settings = std::make_unique<webgui::Settings>(store);
    webgui::Settings& settings = *session.settings;
    // The port is the shell's part of the configuration; the wait loop reads it from here.
    std::atomic<std::uint16_t> configuredPort{settings.Get().serverPort};
    settings.Subscribe([&runtime, &configuredPort, &shellWait](webgui::ConfigChange change,
                                                               const webgui::AppConfig& config) {
        switch (change) {
            case webgui::ConfigChange::Replaced:
                runtime.ApplyConfig(config);
                configuredPort = config.serverPort;
                shellWait.Wake();
                break;
            case webgui::ConfigChange::AutoConnect: runtime.SetAutoConnect(config.autoConnect); break;
            case webgui::ConfigChange::Pairing: runtime.SetPairings(config); break;
            case webgui::ConfigChange::GyroCalibration: runtime.SetGyroCalibrations(config); break;
        }
    });
    runtime.SetPairingRecorder([&settings](transport::JoyConSide side, const webgui::PairingConfig& pairing) {
        std::string error;
        settings.RecordPairing(side, pairing, error);
        return error;
    });
    runtime.SetGyroCalibrationRecorder([&settings](std::uint64_t address, const webgui::GyroCalibration& calibration) {
        std::string error;
        settings.RecordGyroCalibration(address, calibration, error);
        return error;
    });
    runtime.SetProfileSwitcher([&settings](const std::string& name) {
        return settings.SelectProfile(name, webgui::ProfileSwitchCause::Controller);
    });
    runtime.SetGamepadBackend(backends.gamepad);
    settings.Subscribe([&presence](webgui::ConfigChange change, const webgui::AppConfig& config) {
        if (change == webgui::ConfigChange::Replaced) presence.Configure(config);
    });
    settings.SubscribeProfileSwitches([&presence](const std::string& name, webgui::ProfileSwitchCause cause) {
        presence.ProfileSwitched(name, cause);
    });
    const webgui::UnreadableConfig unreadable = settings.LoadAndBackfill(std::cerr);
    presence.Configure(settings.Get());
    if (!unreadable.keptAs.empty()) {
        std::cout << "Configuration file " << configPath.string() << " could not be read (" << unreadable.reason
                  << "); it was kept as " << unreadable.keptAs.string() << ", and the program starts on defaults.\n";
    }
    if (!unreadable.dropped.empty()) {
        std::string parts;
        for (const std::string& part : unreadable.dropped) parts += (parts.empty() ? "" : "; ") + part;
        std::cout << "Configuration file " << configPath.string() << " was read without what it refused (" << parts << "); "
                  << (unreadable.keptAs.empty() ? std::string("it is left as it is")
                                                : "the file as it was is kept as " + unreadable.keptAs.string())
                  << ", and the rest is in force.\n";
    }

    session.sockets = webgui::MakeSystemSocketApi();
    session.server = std::make_unique<webgui::WebGuiServer>(runtime, settings, *session.sockets);
    webgui::WebGuiServer& server = *session.server;
    if (options.embedded) server.SetPlatform(kEmbeddedPlatform);
    server.SetParentPidCallback([&session](std::uint32_t pid) {
        if (session.watcher) session.watcher->Watch(pid);
    });
    server.SetQuitHandler([] { TheProcessEnd().EndNow(0); });
    webgui::SystemInfo system{backends.bluetoothName, "", backends.bluetoothReason, backends.output->Name(),
                              backends.outputDetail, {}, {}, {}, {}, {}, {}};
    if (!unreadable.reason.empty()) {
        system.unreadableConfig = {configPath.string(), unreadable.keptAs.string(), unreadable.reason, {}};
    } else if (!unreadable.dropped.empty()) {
        system.unreadableConfig = {"", unreadable.keptAs.string(), "", unreadable.dropped};
    }
    system.refresh = [bluetooth = backends.bluetooth, name = backends.bluetoothName](webgui::SystemInfo& info) {
        info.bleReason = bluetooth->UnavailableReason();
        info.bleBackend = info.bleReason.empty() ? name : "none";
        const auto adapter = transport::LocalAdapterAddress(*bluetooth);
        info.bleAdapter = adapter ? webgui::FormatBluetoothAddress(*adapter) : "";
    };
    session.focus = webgui::StartFocusWatcher([&settings](const webgui::FocusedWindow& window) {
        const webgui::ProfilesConfig profiles = settings.Get().profiles;
        const auto wanted = webgui::ProfileForWindow(
            profiles, {window.windowClass, window.instance, window.title, window.executable});
        if (wanted && *wanted != profiles.active) settings.SelectProfile(*wanted, webgui::ProfileSwitchCause::Window);
    });
    system.focus = [focus = session.focus.get()](bool& available, std::string& backend, std::string& reason) {
        const webgui::FocusAvailability availability = focus->Availability();
        available = availability.available;
        backend = availability.backend;
        reason = availability.reason;
    };
    system.gamepad = [gamepad = backends.gamepad, &runtime] {
        if (!gamepad) {
            return nlohmann::json{{"available", false},
                                  {"error", runtime.GamepadError()},
                                  {"fallback", runtime.GamepadFallback()},
                                  {"reason", "A virtual gamepad needs a driver on this system: keyboard and mouse only."},
                                  {"supported", false}};
        }
        const std::string reason = gamepad->UnavailableReason();
        return nlohmann::json{{"available", reason.empty()},
                              {"error", runtime.GamepadError()},
                              {"fallback", runtime.GamepadFallback()},
                              {"reason", reason},
                              {"supported", true}};
    };
    system.notificationsReason = [&presence] { return presence.NotificationsUnavailableReason(); };
    system.trayReason = [&presence, off = options.embedded ? "The tray icon is off in embedded mode"
                                        : options.noTray   ? "The tray icon is off (--no-tray)"
                                                           : ""] {
        return *off ? std::string(off) : presence.TrayUnavailableReason();
    };
    std::cout << "Focused window: " << FocusLine(session.focus->Availability()) << "\n";
    server.SetSystemInfo(std::move(system));

    const auto failedPort = StartServer(server, *session.sockets, options, configuredPort);
    if (!failedPort) return 1;
    // A configured port that could not be used is tried again only once the configuration names
    // another one: trying it at every wake would restart the server again and again.
    std::uint16_t unusablePort = *failedPort;
    if (!options.portFile.empty() && !WritePortFile(options.portFile, server.Port())) {
        std::cerr << "Failed to write port file.\n";
        server.Stop();
        return 1;
    }
    if (instanceLock) instanceLock->Publish(server.Port());
    std::string url = MakeLocalUrl(server.Port());
    if (!options.embedded && !options.noBrowser) OpenInBrowser(url);
    // After the server: the icon's menu opens its page.
    if (!options.embedded && !options.noTray) {
        presence.SetTray(webgui::StartTray([&settings, &runtime, &server](const webgui::TrayAction& action) {
            switch (action.kind) {
                case webgui::TrayAction::Kind::SelectProfile:
                    settings.SelectProfile(action.profile, webgui::ProfileSwitchCause::Hand);
                    break;
                case webgui::TrayAction::Kind::OpenPage: OpenInBrowser(MakeLocalUrl(server.Port())); break;
                case webgui::TrayAction::Kind::Connect: runtime.Connect(false); break;
                case webgui::TrayAction::Kind::Quit: TheProcessEnd().EndNow(0); break;
            }
        }));
    }
    std::cout << "Web GUI running at " << url << "\n" << "Press Enter to stop.\n" << std::flush;

    ConsoleInput console;
    // Set while a port move waits for a quiet spell: the loop then wakes to look again. The first
    // look is at once: the configured port may differ from the one the server started on.
    std::optional<std::chrono::milliseconds> lookAgain = 0ms;
    std::uint64_t pendingSinceMs = 0;  // when the move now waiting began to wait; 0: none waits
    for (;;) {
        shellWait.Wait(stopSignals, options.embedded ? nullptr : &console, std::exchange(lookAgain, std::nullopt));
        if (stopSignals.Requested()) {
            runtime.CloseOutputs();
            stopSignals.OutputsReleased();
            server.Stop();
            return 0;
        }
        if (options.embedded) continue;

        const std::uint16_t wanted = ConfiguredServerPort(configuredPort);
        if (wanted == server.Port() || (unusablePort != 0 && wanted != unusablePort)) unusablePort = 0;
        const bool movePending = wanted != server.Port() && wanted != unusablePort;
        const std::uint64_t now = joycon::TickMs();
        if (!movePending) pendingSinceMs = 0;
        if (movePending && pendingSinceMs == 0) pendingSinceMs = now;
        const std::uint64_t sinceRequest = now - server.LastActivityTickMs();
        const std::uint64_t pendingFor = movePending ? now - pendingSinceMs : 0;
        // Pages polling side by side may never leave a quiet spell: the move waits for one only
        // so long, and the pages that did not ask for it show the server as unreachable.
        const bool due = sinceRequest >= kPortFollowQuietMs || pendingFor >= kPortFollowLongestWaitMs;
        if (movePending && !due) {
            lookAgain = std::chrono::milliseconds(
                std::min(kPortFollowQuietMs - sinceRequest, kPortFollowLongestWaitMs - pendingFor));
        }
        if (movePending && due) {
            pendingSinceMs = 0;
            const std::uint16_t current = server.Port();
            std::string error;
            server.Stop();
            if (!server.Start(wanted, error)) {
                // Stay where the page is: a port that cannot be used must not end the program.
                const std::string reason = StartFailureReason(*session.sockets, error);
                unusablePort = wanted;
                if (!server.Start(current, error) && !server.Start(0, error)) {
                    std::cerr << "Failed to restart Web GUI server: " << error << "\n";
                    return 1;
                }
                std::cerr << "Cannot move the Web GUI to port " << wanted << " (" << reason << "); it stays on port "
                          << server.Port() << ".\n";
                runtime.RaiseNotice("portSwitchFailed", wanted, reason);
                if (server.Port() == current) continue;
            }
            url = MakeLocalUrl(server.Port());
            if (instanceLock) instanceLock->Publish(server.Port());
            // A port file naming the old, closed port would send its reader nowhere.
            if (!options.portFile.empty() && !WritePortFile(options.portFile, server.Port())) {
                std::cerr << "Failed to write port file.\n";
            }
            std::cout << "Web GUI moved to " << url << "\n" << std::flush;
        }
        if (console.LineEntered()) {
            server.Stop();
            return 0;
        }
    }
}

}  // namespace joycon::app
