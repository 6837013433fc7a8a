/*
 * Builds the simulator backend and words the start-up lines about Bluetooth, output and key
 * capture. The lines are put together from a Backends that has already been chosen, so nothing
 * here changes that choice; the command line options add the scenario path to the text.
 */
#include "app/backend_choice.h"

#include "transport/platform/sim/sim_platform.h"
#include "transport/platform/sim/sim_scenario.h"

namespace joycon::app {

std::shared_ptr<transport::platform::BlePlatform> SimulatorPlatform(const CommandLineOptions& options) {
    return transport::sim::MakeSimPlatform(options.scenarioGiven ? transport::sim::LoadSimScenario(options.scenarioPath)
                                                                 : transport::sim::DefaultSimScenario());
}

std::string DescribeBackends(const Backends& backends, const CommandLineOptions& options) {
    std::string text = "Bluetooth: ";
    // Asked before the name is looked at, so bluetooth must point to a backend even when its name
    // is "none"; output is dereferenced below in the same way.
    const std::string reason = backends.bluetooth->UnavailableReason();
    if (backends.bluetoothName == "none") {
        text += "not available: " + backends.bluetoothReason +
                " (start with --simulate to try the program with virtual controllers)";
    } else if (!reason.empty()) {
        // The backend says what it waits for; the program need not be restarted.
        text += backends.bluetooth->Description() + " (start with --simulate to try the program with virtual controllers)";
    } else {
        text += backends.bluetooth->Description();
    }
    if (options.scenarioGiven) text += ", scenario " + options.scenarioPath;
    text += '\n';
    text += webgui::OutputStartupLine(backends.output->Name(), backends.outputDetail);
    text += "\nKey capture: " + backends.keyCaptureName + "\n";
    return text;
}

}  // namespace joycon::app
