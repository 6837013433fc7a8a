#include "mapping/gamepad_layout.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "output/gamepad_codes.h"

namespace joycon::webgui {
namespace {

using namespace pad;

constexpr std::uint16_t kVendorNintendo = 0x057E;
constexpr std::uint16_t kProductLeft = 0x2067;
constexpr std::uint16_t kProductRight = 0x2066;
constexpr std::uint16_t kProductPair = 0x2068;
constexpr std::uint16_t kVersion = 0x0001;

constexpr std::int32_t kStickMax = 32767;
constexpr std::int32_t kStickFuzz = 16;
constexpr std::int32_t kStickFlat = 1024;
// The units of the kernel's own motion-sensor devices of game controllers.
constexpr std::int32_t kAccelPerG = 8192;
constexpr std::int32_t kGyroPerDps = 1024;
constexpr double kRawAccelPerG = 4096;  // a controller lying still reads about this on one axis

std::uint32_t Mask(transport::JoyConSide side, std::string_view name) {
    const auto table = side == transport::JoyConSide::Left ? LeftButtonTable() : RightButtonTable();
    for (const auto& button : table) {
        if (button.name == name) return button.mask;
    }
    return 0;
}

constexpr auto L = transport::JoyConSide::Left;
constexpr auto R = transport::JoyConSide::Right;

// A key of a device and the controller button behind it.
struct KeySource {
    std::uint16_t code;
    transport::JoyConSide side;
    std::string_view button;
};

// The face buttons by position, in SDL's places rather than the kernel documentation's: SDL guesses
// a mapping from the codes (a BTN_SOUTH, b BTN_EAST, x BTN_NORTH, y BTN_WEST; BTN_NORTH is BTN_X,
// the left button of Xbox pads), and x is the left button and y the top one in SDL's layout.
// Pair: B is the bottom button on a Nintendo controller, A the right, Y the left, X the top.
constexpr KeySource kPairKeys[] = {
    {kBtnSouth, R, "B"},       {kBtnEast, R, "A"},      {kBtnNorth, R, "Y"},     {kBtnWest, R, "X"},
    {kBtnTL, L, "L"},          {kBtnTR, R, "R"},        {kBtnTL2, L, "ZL"},      {kBtnTR2, R, "ZR"},
    {kBtnSelect, L, "Minus"},  {kBtnStart, R, "Plus"},  {kBtnMode, R, "Home"},   {kBtnThumbL, L, "L3"},
    {kBtnThumbR, R, "R3"},     {kBtnZ, L, "Capture"},   {kBtnTriggerHappy1, L, "SL"},
    {kBtnTriggerHappy1 + 1, L, "SR"}, {kBtnTriggerHappy1 + 2, R, "SL"}, {kBtnTriggerHappy1 + 3, R, "SR"},
    {kBtnTriggerHappy1 + 4, R, "C"},
};
// By label, SDL's a, b, x and y are the printed letters: South, East, North, West.
constexpr std::string_view kLabels[] = {"A", "B", "X", "Y"};

// Held sideways with the rail (SL, SR) on top: the four buttons are the face buttons, in the places
// they take when the controller is turned (bottom, right, left, top), and SL and SR the shoulders.
// The left controller's arrows have no letters: by label they keep their places.
constexpr KeySource kLeftSidewaysKeys[] = {
    {kBtnSouth, L, "Left"}, {kBtnEast, L, "Down"}, {kBtnNorth, L, "Up"},    {kBtnWest, L, "Right"},
    {kBtnTL, L, "SL"},      {kBtnTR, L, "SR"},     {kBtnTL2, L, "L"},       {kBtnTR2, L, "ZL"},
    {kBtnStart, L, "Minus"}, {kBtnMode, L, "Capture"}, {kBtnThumbL, L, "L3"},
};
constexpr KeySource kRightSidewaysKeys[] = {
    {kBtnSouth, R, "A"},    {kBtnEast, R, "X"},    {kBtnNorth, R, "B"},     {kBtnWest, R, "Y"},
    {kBtnTL, R, "SL"},      {kBtnTR, R, "SR"},     {kBtnTL2, R, "R"},       {kBtnTR2, R, "ZR"},
    {kBtnStart, R, "Plus"}, {kBtnMode, R, "Home"}, {kBtnThumbL, R, "R3"},   {kBtnTriggerHappy1, R, "C"},
};

GamepadAxis StickAxis(std::uint16_t code) { return {code, -kStickMax, kStickMax, kStickFuzz, kStickFlat, 0}; }

GamepadDeviceSetup PadSetup(const char* name, std::uint16_t product, const KeySource* keys, std::size_t count,
                            bool twoSticks) {
    GamepadDeviceSetup setup{name, kVendorNintendo, product, kVersion, {}, {}, false};
    for (std::size_t i = 0; i < count; ++i) setup.keys.push_back(keys[i].code);
    setup.axes = {StickAxis(kAbsX), StickAxis(kAbsY)};
    if (twoSticks) {
        setup.axes.push_back(StickAxis(kAbsRX));
        setup.axes.push_back(StickAxis(kAbsRY));
        setup.axes.push_back({kAbsHat0X, -1, 1, 0, 0, 0});
        setup.axes.push_back({kAbsHat0Y, -1, 1, 0, 0, 0});
    }
    return setup;
}

GamepadDeviceSetup MotionSetup(const char* name, std::uint16_t product) {
    GamepadDeviceSetup setup{name, kVendorNintendo, product, kVersion, {}, {}, true};
    for (const std::uint16_t code : {kAbsX, kAbsY, kAbsZ}) setup.axes.push_back({code, -8 * kAccelPerG, 8 * kAccelPerG, 16, 0, kAccelPerG});
    for (const std::uint16_t code : {kAbsRX, kAbsRY, kAbsRZ}) {
        setup.axes.push_back({code, -4000 * kGyroPerDps, 4000 * kGyroPerDps, 16, 0, kGyroPerDps});
    }
    return setup;
}

std::uint32_t ButtonsOf(const PadInputs& in, transport::JoyConSide side) {
    const std::size_t s = transport::SideIndex(side);
    if (!in.connected[s] || !in.reports[s]) return 0;
    return side == L ? in.reports[s]->leftButtons : in.reports[s]->rightButtons;
}

// Each key's button word and mask, looked up by name once, so that a frame does no string work.
struct KeyBit {
    transport::JoyConSide side;
    std::uint32_t mask;
};

template <std::size_t N>
std::array<KeyBit, N> Resolve(const KeySource (&keys)[N], bool labels) {
    std::array<KeyBit, N> bits{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view button = labels && i < std::size(kLabels) ? kLabels[i] : keys[i].button;
        bits[i] = {keys[i].side, Mask(keys[i].side, button)};
    }
    return bits;
}

struct KeyBits {
    std::array<KeyBit, std::size(kPairKeys)> pairByPosition = Resolve(kPairKeys, false);
    std::array<KeyBit, std::size(kPairKeys)> pairByLabel = Resolve(kPairKeys, true);
    std::array<KeyBit, std::size(kLeftSidewaysKeys)> leftSideways = Resolve(kLeftSidewaysKeys, false);
    std::array<KeyBit, std::size(kRightSidewaysKeys)> rightSideways = Resolve(kRightSidewaysKeys, false);
    std::array<KeyBit, std::size(kRightSidewaysKeys)> rightSidewaysByLabel = Resolve(kRightSidewaysKeys, true);
    std::uint32_t up = Mask(L, "Up"), down = Mask(L, "Down"), left = Mask(L, "Left"), right = Mask(L, "Right");
};

const KeyBits& TheKeyBits() {
    static const KeyBits bits;
    return bits;
}

template <std::size_t N>
void Keys(const PadInputs& in, const std::array<KeyBit, N>& bits, PadValues& out) {
    for (std::size_t i = 0; i < N; ++i) out.values[i] = (ButtonsOf(in, bits[i].side) & bits[i].mask) != 0 ? 1 : 0;
}

// The stick of a side, or the centre; turned a quarter when held sideways.
std::pair<std::int32_t, std::int32_t> Stick(const PadInputs& in, transport::JoyConSide side, bool sideways) {
    const std::size_t s = transport::SideIndex(side);
    if (!in.connected[s] || !in.reports[s]) return {0, 0};
    const DecodedReport& r = *in.reports[s];
    const std::int32_t x = side == L ? r.stickLX : r.stickRX;
    const std::int32_t y = side == L ? r.stickLY : r.stickRY;
    if (!sideways) return {x, y};
    // Left: its rail turns to the top, so pushing towards the old right is up. Right: the other way.
    return side == L ? std::pair{y, -x} : std::pair{-y, x};
}

std::int32_t Clamp(double value, std::int32_t limit) {
    return static_cast<std::int32_t>(std::clamp(std::lround(value), -static_cast<long>(limit), static_cast<long>(limit)));
}

void Motion(const PadInputs& in, transport::JoyConSide side, PadValues& out) {
    const std::size_t s = transport::SideIndex(side);
    out.values.fill(0);
    out.timestampUs = in.nowUs;
    if (!in.connected[s] || !in.reports[s]) return;
    const DecodedReport& r = *in.reports[s];
    const double accelScale = kAccelPerG / kRawAccelPerG;
    const double gyroScale = kGyroPerDps / std::max(in.gyroCountsPerDps[s], 1.0);
    out.values[0] = Clamp(r.accelX * accelScale, 8 * kAccelPerG);
    out.values[1] = Clamp(r.accelY * accelScale, 8 * kAccelPerG);
    out.values[2] = Clamp(r.accelZ * accelScale, 8 * kAccelPerG);
    out.values[3] = Clamp(r.gyroX * gyroScale, 4000 * kGyroPerDps);
    out.values[4] = Clamp(r.gyroY * gyroScale, 4000 * kGyroPerDps);
    out.values[5] = Clamp(r.gyroZ * gyroScale, 4000 * kGyroPerDps);
}

}  // namespace

std::vector<GamepadDeviceSetup> PadDeviceSetups(const GamepadConfig& config) {
    if (!config.Gamepad()) return {};
    std::vector<GamepadDeviceSetup> setups;
    if (config.layout == GamepadLayout::Pair) {
        setups.push_back(PadSetup("Joy-Con 2 (L/R)", kProductPair, kPairKeys, std::size(kPairKeys), true));
    } else {
        setups.push_back(PadSetup("Joy-Con 2 (L)", kProductLeft, kLeftSidewaysKeys, std::size(kLeftSidewaysKeys), false));
        setups.push_back(PadSetup("Joy-Con 2 (R)", kProductRight, kRightSidewaysKeys, std::size(kRightSidewaysKeys), false));
    }
    setups.push_back(MotionSetup("Joy-Con 2 (L) Motion Sensors", kProductLeft));
    setups.push_back(MotionSetup("Joy-Con 2 (R) Motion Sensors", kProductRight));
    return setups;
}

void ComputePadFrames(const GamepadConfig& config, const PadInputs& in, PadFrames& frames) {
    if (config.layout == GamepadLayout::Pair) {
        const KeyBits& bits = TheKeyBits();
        PadValues& pad = frames.devices[0];
        constexpr std::size_t n = std::size(kPairKeys);
        Keys(in, config.faceButtons == FaceButtons::Label ? bits.pairByLabel : bits.pairByPosition, pad);
        const auto [lx, ly] = Stick(in, L, false);
        const auto [rx, ry] = Stick(in, R, false);
        const std::uint32_t left = ButtonsOf(in, L);
        const auto on = [&](std::uint32_t mask) { return (left & mask) != 0 ? 1 : 0; };
        pad.values[n] = lx;
        pad.values[n + 1] = ly;
        pad.values[n + 2] = rx;
        pad.values[n + 3] = ry;
        pad.values[n + 4] = on(bits.right) - on(bits.left);
        pad.values[n + 5] = on(bits.down) - on(bits.up);
        Motion(in, L, frames.devices[1]);
        Motion(in, R, frames.devices[2]);
        return;
    }
    const auto sideways = [&](const auto& bits, transport::JoyConSide side, PadValues& pad) {
        Keys(in, bits, pad);
        const auto [x, y] = Stick(in, side, true);
        pad.values[bits.size()] = x;
        pad.values[bits.size() + 1] = y;
    };
    const KeyBits& bits = TheKeyBits();
    sideways(bits.leftSideways, L, frames.devices[0]);
    sideways(config.faceButtons == FaceButtons::Label ? bits.rightSidewaysByLabel : bits.rightSideways, R,
             frames.devices[1]);
    Motion(in, L, frames.devices[2]);
    Motion(in, R, frames.devices[3]);
}

PadFrames NeutralPadFrames() { return PadFrames{}; }

}  // namespace joycon::webgui
