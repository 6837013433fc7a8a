/*
 * Assembles the set of backends the program runs with on Linux from the command line options.
 * Simulation replaces only the Bluetooth side; output, gamepad and key hook are chosen the same
 * way in both cases. The names, reason and detail travel beside the objects as descriptive text.
 */
#include "app/backend_choice.h"

#include <cstdlib>
#include <stdexcept>

#include "capture/x11/x11_key_hook.h"
#include "output/linux/output_selection.h"
#include "output/linux/uinput_gamepad_backend.h"
#include "output/linux/uinput_port.h"
#include "transport/platform/bluez/bluez_platform.h"

namespace joycon::app {

Backends ChooseBackends(const CommandLineOptions& options) {
    Backends backends;
    if (options.simulate) {
        backends.bluetooth = SimulatorPlatform(options);
        backends.bluetoothName = "sim";
    } else {
        auto choice = transport::bluez::ChooseBluetooth(options.adapter);
        backends.bluetooth = std::move(choice.platform);
        backends.bluetoothName = choice.backend;
        backends.bluetoothReason = choice.reason;
    }
    webgui::OutputChoice output;
    std::string error;
    // A refused output backend ends the choice with an exception, so the caller never gets a
    // partly filled set.
    if (!webgui::SelectOutputBackend(options.output, output, error)) {
        throw std::runtime_error("Cannot use output backend " + options.output + ": " + error + ".");
    }
    backends.output = output.backend;
    backends.outputDetail = output.detail;
    backends.gamepad = std::make_shared<webgui::UinputGamepadBackend>(webgui::kUinputPath);
    backends.keyHook = webgui::MakeX11KeyHookFactory();
    // DISPLAY affects only this description: unset and empty count alike, and the key hook factory
    // is installed either way.
    const char* display = std::getenv("DISPLAY");
    backends.keyCaptureName = display && *display ? "x11 (keyboard grab on the X display)"
                                                  : "x11, but DISPLAY is not set: captures answer \"hook_failed\"";
    return backends;
}

}  // namespace joycon::app
