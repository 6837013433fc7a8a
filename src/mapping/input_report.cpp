/*
 * Turns the raw bytes of an input report into a DecodedReport by reading fixed offsets, with no
 * state kept between calls. DecodeInputReport checks the length once, and the helpers then index
 * without looking. The side decides which button word and stick are filled and whether a
 * temperature in degrees is given.
 */
#include "mapping/input_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace joycon::webgui {
namespace {

// Low byte first. The furthest read is gyroZ at 58 and 59, which is why 60 bytes are enough.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t offset) {
    return static_cast<std::uint16_t>(b[offset] | (b[offset + 1] << 8));
}

std::int16_t S16(std::span<const std::uint8_t> b, std::size_t offset) {
    return static_cast<std::int16_t>(U16(b, offset));
}

// Button words are stored most significant byte first, unlike every other field.
std::uint32_t Word24(std::span<const std::uint8_t> b, std::size_t offset) {
    return (std::uint32_t{b[offset]} << 16) | (std::uint32_t{b[offset + 1]} << 8) | b[offset + 2];
}

constexpr std::uint16_t kMinVoltageMv = 2200;
constexpr std::uint16_t kMaxVoltageMv = 5200;


}  // namespace

std::pair<std::int16_t, std::int16_t> DecodeStick(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const unsigned b0 = bytes[offset];
    const unsigned b1 = bytes[offset + 1];
    const unsigned b2 = bytes[offset + 2];
    // Two 12-bit values share three bytes: 00 08 80 gives 0x800 for both, the centre 2048.
    const int rawX = static_cast<int>(b0 | ((b1 & 0x0Fu) << 8));
    const int rawY = static_cast<int>((b1 >> 4) | (b2 << 4));

    // Single precision throughout: the boundary values (e.g. raw 2211 vs 2212) depend on it.
    constexpr float kScale = 0.00048828125f;
    constexpr float kDeadZone = 0.08f;
    constexpr float kGain = 1.7f;
    const float nx = static_cast<float>(rawX - 2048) * kScale;
    const float ny = static_cast<float>(rawY - 2048) * kScale;
    // Both axes must be inside for rest. Nothing is rescaled, so the first offset outside, 164,
    // already gives 4460.
    if (std::abs(nx) < kDeadZone && std::abs(ny) < kDeadZone) return {0, 0};

    const float sx = std::clamp(nx * kGain, -1.0f, 1.0f);
    const float sy = std::clamp(ny * kGain, -1.0f, 1.0f);
    const auto x = static_cast<std::int16_t>(sx * 32767.0f);
    // The clamp keeps the value within -32767..32767, so negating it cannot overflow.
    const auto y = static_cast<std::int16_t>(-static_cast<std::int16_t>(sy * 32767.0f));
    return {x, y};
}

DecodedReport DecodeInputReport(std::span<const std::uint8_t> bytes, transport::JoyConSide side) {
    DecodedReport r;
    if (bytes.size() < kInputReportMinSize) return r;

    r.valid = true;
    const std::uint8_t power = bytes[7];
    r.chargerBits67 = static_cast<std::uint8_t>(power >> 6);
    // True exactly when both bits of chargerBits67 are zero.
    r.chargerCableConnected = power < 0x40;

    r.gyroX = S16(bytes, 54);
    r.gyroY = S16(bytes, 56);
    r.gyroZ = S16(bytes, 58);
    r.accelX = S16(bytes, 48);
    r.accelY = S16(bytes, 50);
    r.accelZ = S16(bytes, 52);

    const bool right = side == transport::JoyConSide::Right;
    if (right) {
        // The two sides' words start one byte apart and overlap, so just the side's own is read.
        r.rightButtons = Word24(bytes, 3);
        std::tie(r.stickRX, r.stickRY) = DecodeStick(bytes, 13);
    } else {
        r.leftButtons = Word24(bytes, 4);
        std::tie(r.stickLX, r.stickLY) = DecodeStick(bytes, 10);
    }

    r.opticalX = S16(bytes, 16);
    r.opticalY = S16(bytes, 18);
    r.opticalDistance = U16(bytes, 22);
    r.magnetometerX = S16(bytes, 25);
    r.magnetometerY = S16(bytes, 27);
    r.magnetometerZ = S16(bytes, 29);

    const std::uint16_t voltage = U16(bytes, 31);
    // An implausible voltage leaves the current at zero too.
    if (voltage >= kMinVoltageMv && voltage <= kMaxVoltageMv) {
        r.batteryVoltageMv = voltage;
        r.batteryCurrentRaw = S16(bytes, 34);
    }

    r.temperatureRaw = S16(bytes, 46);
    // Only the right controller's temperature reading follows this scale.
    if (right) {
        // A raw 1270 gives 35 degrees.
        const float celsius = static_cast<float>(r.temperatureRaw) / 127.0f + 25.0f;
        if (celsius >= 0.0f && celsius <= 85.0f) {
            r.temperatureCelsius = celsius;
            r.temperatureValid = true;
        }
    }
    return r;
}


}  // namespace joycon::webgui
