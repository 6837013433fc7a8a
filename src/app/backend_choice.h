#pragma once
// Which system services the program uses this run: Bluetooth, output, key capture. Every choice
// comes with the line that tells the user about it at start-up.

#include <memory>
#include <string>

#include "app/command_line.h"
#include "capture/key_capture.h"
#include "output/gamepad_device.h"
#include "output/output_backend.h"
#include "transport/platform/ble_platform.h"

namespace joycon::app {

struct Backends {
    std::shared_ptr<transport::platform::BlePlatform> bluetooth;
    std::string bluetoothName;    // "sim", "bluez", "winrt", "none"
    std::string bluetoothReason;  // with "none": why no Bluetooth backend is usable
    std::shared_ptr<webgui::IOutputBackend> output;
    std::string outputDetail;   // why that output backend
    webgui::KeyHookFactory keyHook;  // empty: captures answer "hook_failed"
    std::string keyCaptureName = "none";
    std::shared_ptr<webgui::IGamepadBackend> gamepad;  // null: this system offers no gamepad output
};

// --simulate / --scenario select the simulator, otherwise BlueZ when it has a usable adapter
// (--adapter picks one), else no Bluetooth with the reason; --output the output. Throws std::runtime_error with a message naming the problem when the scenario file is
// unusable or the output backend named on the command line cannot be used.
Backends ChooseBackends(const CommandLineOptions& options);

// The simulator of --simulate / --scenario (the scenario file, else one idle controller per side);
// throws std::runtime_error naming the problem with the file.
std::shared_ptr<transport::platform::BlePlatform> SimulatorPlatform(const CommandLineOptions& options);

// The start-up lines, one per choice, each ending in "\n".
std::string DescribeBackends(const Backends& backends, const CommandLineOptions& options);

}  // namespace joycon::app
