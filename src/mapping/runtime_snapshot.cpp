/*
 * Turns live records into the plain values a snapshot shows. SideStateOf and MouseStatsOf copy
 * fields and derive averages from running sums, with zero standing for an empty count. FoldToAscii
 * walks UTF-8 text, relying on SequenceAt to tell whole characters from stray bytes.
 */
#include "mapping/runtime_snapshot.h"

namespace joycon::webgui {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at text[i] and the number of UTF-16 units it takes;
// {0, 0} when the bytes there are not valid UTF-8.
std::pair<std::size_t, int> SequenceAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    int units = 1;
    unsigned char lowest = 0x80, highest = 0xBF;  // range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; the last range
    // below ends at F4 because F5 and up would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a smaller second byte would encode a character that fits in two bytes; F0 below
        // is limited likewise against three-byte characters, and F4 against values past U+10FFFF.
        if (lead == 0xE0) lowest = 0xA0;
        if (lead == 0xED) highest = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Four-byte characters lie above U+FFFF and take a surrogate pair in UTF-16.
        units = 2;
        if (lead == 0xF0) lowest = 0x90;
        if (lead == 0xF4) highest = 0x8F;
    } else {
        return {0, 0};
    }
    // Must come before the reads below: a sequence cut off by the end of the text is rejected
    // here, and since length is at least 2, text[i + 1] exists afterwards.
    if (i + length > text.size()) return {0, 0};
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < lowest || second > highest) return {0, 0};
    for (std::size_t k = 2; k < length; ++k) {
        if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return {0, 0};
    }
    return {length, units};
}

}  // namespace

std::string FoldToAscii(std::string_view utf8) {
    std::string folded;
    // Enough for the whole result, since no sequence yields more characters than it has bytes.
    folded.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            folded.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        const auto [length, units] = SequenceAt(utf8, i);
        if (length == 0) {
            folded.push_back('?');
            ++i;
            continue;
        }
        folded.append(static_cast<std::size_t>(units), '?');
        i += length;
    }
    return folded;
}

SideState SideStateOf(const SideContext& side) {
    SideState state;
    state.side = side.side;
    state.status = side.status;
    state.error = side.error;
    state.deviceName = side.deviceName;
    state.packetCount = side.packetCount;
    // Microseconds to milliseconds: a sum of 30000 over 2 intervals gives 15 ms, and from that a
    // rate of about 66.7 Hz.
    state.averageIntervalMs = side.intervalCount == 0 ? 0 : side.intervalSumUs / static_cast<double>(side.intervalCount) / 1000.0;
    state.rateHz = state.averageIntervalMs > 0 ? 1000.0 / state.averageIntervalMs : 0;
    state.buttonBits = side.buttonBits;
    state.report = side.report;
    state.batteryLevel = side.battery.Level();
    state.rawBytes = side.rawBytes;
    const GyroState& gyro = side.gyro;
    state.gyro.active = gyro.active;
    state.gyro.atRest = gyro.atRest;
    state.gyro.biasCalibrated = gyro.stored.hasBias;
    state.gyro.scaleCalibrated = gyro.stored.countsPerDps > 0;
    state.gyro.countsPerDps = gyro.countsPerDps;
    state.gyro.rateDps = gyro.rateDps;
    state.gyro.calibrationKind = gyro.run.Kind();
    const bool done = gyro.run.Phase() == GyroCalibrationPhase::Done;
    // A finished run keeps showing as Running while gyroSaving is set, so Done appears only after
    // that flag is cleared.
    state.gyro.calibrationPhase = done && side.gyroSaving ? GyroCalibrationPhase::Running : gyro.run.Phase();
    state.gyro.calibrationProgress = gyro.run.Progress(gyro.countsPerDps);
    state.gyro.calibrationDegrees = gyro.run.Degrees(gyro.countsPerDps);
    state.gyro.calibrationMessage = gyro.run.Message();
    // Replaces the run's own message, but leaves the phase as it is.
    if (done && !side.gyroSaveWarning.empty()) state.gyro.calibrationMessage = "It was not saved: " + side.gyroSaveWarning;
    return state;
}

MouseStats MouseStatsOf(const MouseCounters& counters) {
    MouseStats stats;
    stats.movedPackets = counters.movedPackets;
    stats.injectedMoves = counters.injectedMoves;
    stats.gatedPackets = counters.gatedPackets;
    stats.averageDispatchUs =
        counters.dispatchCount == 0 ? 0 : counters.dispatchTotalUs / static_cast<double>(counters.dispatchCount);
    stats.maxDispatchUs = counters.maxDispatchUs;
    stats.lastDistance = counters.lastDistance;
    stats.minDistance = counters.minDistance;
    stats.maxDistance = counters.maxDistance;
    return stats;
}

}  // namespace joycon::webgui
