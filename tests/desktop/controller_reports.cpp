/*
 * Packs a RightReport into 64 bytes of hex and wraps a list of such reports as scenario JSON;
 * bytes that no field fills stay zero.
 */
#include "controller_reports.h"

#include <array>
#include <cstdio>

namespace joycon::testing {
namespace {

// Low byte first: 3800 is 0x0ED8, so byte 31 gets D8 and byte 32 gets 0E.
void Put16(std::array<std::uint8_t, 64>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::string ReportHex(const RightReport& report) {
    std::array<std::uint8_t, 64> bytes{};
    // Unlike the 16-bit fields, the button word goes high byte first: kButtonA, 0x0800, puts 08 in
    // byte 4.
    bytes[3] = static_cast<std::uint8_t>(report.buttons >> 16);
    bytes[4] = static_cast<std::uint8_t>(report.buttons >> 8);
    bytes[5] = static_cast<std::uint8_t>(report.buttons);
    // Two 12-bit values share three bytes, with X's top nibble and Y's low one meeting in byte 14:
    // a centred stick, 0x800 on both axes, gives 00 08 80.
    bytes[13] = static_cast<std::uint8_t>(report.stickX & 0xFF);
    bytes[14] = static_cast<std::uint8_t>(((report.stickX >> 8) & 0x0F) | ((report.stickY & 0x0F) << 4));
    bytes[15] = static_cast<std::uint8_t>(report.stickY >> 4);
    Put16(bytes, 16, static_cast<std::uint16_t>(report.opticalX));
    Put16(bytes, 18, static_cast<std::uint16_t>(report.opticalY));
    Put16(bytes, 22, report.distance);
    Put16(bytes, 31, 3800);  // battery millivolts
    Put16(bytes, 48, static_cast<std::uint16_t>(report.accelX));
    std::string hex;
    char pair[3];
    for (const auto byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    return hex;
}

nlohmann::json RightControllerScenario(const std::vector<RightReport>& reports) {
    nlohmann::json hex = nlohmann::json::array();
    for (const auto& report : reports) hex.push_back(ReportHex(report));
    return {{"controllers", {{{"side", "right"}, {"intervalMs", 15}, {"reports", hex}}}}};
}

void Repeat(std::vector<RightReport>& reports, const RightReport& report, int count) {
    reports.insert(reports.end(), static_cast<std::size_t>(count), report);
}

}  // namespace joycon::testing
