/*
 * Gathers the Windows backends for Bluetooth, output and key capture into one Backends value. The
 * simulate option replaces the Bluetooth side alone, so output still goes wherever options.output
 * says. An output name that can't be used throws out of ChooseBackends, and the caller gets no
 * half-filled value.
 */
#include "app/backend_choice.h"

#include <stdexcept>

#include "capture/windows/low_level_key_hook.h"
#include "output/windows/send_input_backend.h"
#include "transport/platform/winrt/winrt_platform.h"

namespace joycon::app {
namespace {

// SendInput cannot be probed ahead of use (it fails per call, for example towards an elevated
// window), so "auto" always takes it.
void ChooseOutput(const std::string& requested, Backends& backends) {
    if (requested == "auto" || requested == "sendinput") {
        backends.output = webgui::MakeSendInputBackend();
        backends.outputDetail = "SendInput into this desktop session";
        return;
    }
    if (requested == "none") {
        // Still a real backend object, so output is set on each path that returns.
        backends.output = std::make_shared<webgui::DiscardingOutputBackend>();
        backends.outputDetail = "chosen with --output none";
        return;
    }
    // The Linux names get their own reason: "uinput" is reported as existing only on Linux, a
    // misspelt "sendinputt" as unknown.
    const std::string error = requested == "uinput" || requested == "xtest"
                                  ? "it exists only on Linux; this build has auto, sendinput or none"
                                  : "unknown output backend \"" + requested + "\" (auto, sendinput or none)";
    throw std::runtime_error("Cannot use output backend " + requested + ": " + error + ".");
}

}  // namespace

Backends ChooseBackends(const CommandLineOptions& options) {
    Backends backends;
    if (options.simulate) {
        backends.bluetooth = SimulatorPlatform(options);
        backends.bluetoothName = "sim";
    } else {
        auto choice = transport::winrt::ChooseBluetooth();
        backends.bluetooth = std::move(choice.platform);
        backends.bluetoothName = choice.backend;
        backends.bluetoothReason = choice.reason;
    }
    // Runs after Bluetooth is chosen; if it throws, the local backends value is destroyed with
    // what it holds.
    ChooseOutput(options.output, backends);
    backends.keyHook = webgui::MakeLowLevelKeyHookFactory();
    backends.keyCaptureName = "low-level keyboard hook";
    return backends;
}

}  // namespace joycon::app
