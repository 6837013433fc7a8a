// A simulator scenario file through the parser, and every report it names through the decoder.
//
// Input: the text of the file.
//
// Fails on: any failure other than the parser's own "Invalid scenario: ..." error; a parsed
// scenario whose controllers lack distinct Bluetooth addresses or have a period outside 1 ms to
// 60 s.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <span>
#include <stdexcept>
#include <string>

#include "mapping/input_report.h"
#include "transport/platform/sim/sim_scenario.h"

namespace {

using namespace joycon::transport::sim;

[[noreturn]] void Fail(const std::string& why, const std::string& input) {
    std::fprintf(stderr, "\n*** %s\n--- scenario (%zu bytes) ---\n%.*s\n", why.c_str(), input.size(),
                 static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    SimScenario scenario;
    try {
        scenario = ParseSimScenario(input);
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).rfind("Invalid scenario: ", 0) != 0) Fail(std::string("odd error: ") + error.what(), input);
        return 0;
    } catch (const std::exception& error) {
        Fail(std::string("unexpected exception: ") + error.what(), input);
    }

    std::set<std::uint64_t> addresses;
    for (const SimControllerConfig& controller : scenario.controllers) {
        if (controller.address == 0 || controller.address > 0xFFFFFFFFFFFFull || !addresses.insert(controller.address).second)
            Fail("controller without a distinct address", input);
        if (controller.interval.count() < 1 || controller.interval.count() > 60000) Fail("report period out of range", input);
        for (const auto& report : controller.reports) {
            const auto decoded = joycon::webgui::DecodeInputReport(std::span<const std::uint8_t>(report), controller.side);
            if (decoded.valid != (report.size() >= joycon::webgui::kInputReportMinSize)) Fail("report validity", input);
        }
    }
    return 0;
}
