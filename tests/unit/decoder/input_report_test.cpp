/*
 * Builds raw controller reports byte by byte and checks what DecodeInputReport, DecodeStick and
 * the button tables make of them. Report is the encoder: its setters write fields at given offsets
 * and Decode hands the bytes to the decoder for one side. FullReport fills the fields with
 * distinct values for the layout tests, while the later tests start from a zeroed report and set
 * just the bytes they are about. Expected values are literals, so the offsets, scales and limits
 * are stated independently of the decoder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mapping/input_report.h"

using joycon::transport::JoyConSide;
using joycon::webgui::DecodedReport;
using joycon::webgui::DecodeInputReport;
using joycon::webgui::DecodeStick;
using joycon::webgui::LeftButtonTable;
using joycon::webgui::RightButtonTable;

namespace {

// Starts as 60 zero bytes, the shortest length the decoder accepts. The setters return the report
// itself so that calls can be chained; they do not check the offset, so a field must fit within
// the bytes.
struct Report {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(60, 0);

    // Low byte first: 0x0321 at offset 22 becomes 0x21 in byte 22 and 0x03 in byte 23.
    Report& U16(std::size_t offset, std::uint16_t v) {
        bytes[offset] = static_cast<std::uint8_t>(v & 0xFF);
        bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
        return *this;
    }
    // The cast to unsigned keeps the two's complement bits: -25 becomes 0xFFE7 and is stored as E7
    // FF.
    Report& S16(std::size_t offset, std::int16_t v) { return U16(offset, static_cast<std::uint16_t>(v)); }
    // Packs two 12-bit values, each 0 to 4095, into three bytes; the middle byte holds the top
    // four bits of X below the low four bits of Y. For (4095, 2048), that is 0xFFF and 0x800, the
    // bytes are FF 0F 80.
    Report& Stick(std::size_t offset, int rawX, int rawY) {
        bytes[offset] = static_cast<std::uint8_t>(rawX & 0xFF);
        bytes[offset + 1] = static_cast<std::uint8_t>(((rawX >> 8) & 0x0F) | ((rawY & 0x0F) << 4));
        bytes[offset + 2] = static_cast<std::uint8_t>(rawY >> 4);
        return *this;
    }
    DecodedReport Decode(JoyConSide side) const { return DecodeInputReport(bytes, side); }
};

// Every field distinct, so that a swapped or shifted offset shows up.
Report FullReport() {
    Report r;
    // Bytes 4 and 5 belong to the button words of both sides: the right word is bytes 3 to 5, the
    // left word bytes 4 to 6.
    r.bytes[3] = 0xA1;
    r.bytes[4] = 0xB2;
    r.bytes[5] = 0xC3;
    r.bytes[6] = 0xD4;
    r.bytes[7] = 0x81;
    r.Stick(10, 4095, 2048).Stick(13, 2048, 0);
    r.S16(16, -1234).S16(18, 2345).U16(22, 0x0321);
    r.S16(25, -25).S16(27, 27).S16(29, -29);
    // The voltage has to lie within the accepted window, or the current after it would decode as
    // 0.
    r.U16(31, 3900).S16(34, -150);
    r.S16(46, 635);
    r.S16(48, -48).S16(50, 50).S16(52, -52);
    r.S16(54, 54).S16(56, -56).S16(58, 32767);
    return r;
}

}  // namespace

TEST(DecodeInputReport, ShortReportIsRejectedAndLongerOneDecodesLikeSixtyBytes) {
    Report r = FullReport();
    std::vector<std::uint8_t> shorter(r.bytes.begin(), r.bytes.end() - 1);
    // One byte too few gives the default value, not a partly filled one. That default is not all
    // zeros, as the next line shows for the distance.
    EXPECT_EQ(DecodeInputReport(shorter, JoyConSide::Right), DecodedReport{});
    EXPECT_EQ(DecodedReport{}.opticalDistance, 0xFFFF);

    const DecodedReport full = r.Decode(JoyConSide::Right);
    EXPECT_TRUE(full.valid);
    // The ten added bytes are not zero, so a decoder that let them into a field would differ from
    // the result taken before the resize.
    r.bytes.resize(70, 0xEE);
    EXPECT_EQ(r.Decode(JoyConSide::Right), full);
    EXPECT_EQ(DecodeInputReport({}, JoyConSide::Left), DecodedReport{});
}

TEST(DecodeInputReport, RightControllerLayout) {
    const DecodedReport d = FullReport().Decode(JoyConSide::Right);
    EXPECT_TRUE(d.valid);
    // Unlike the 16-bit fields, the button word has its high byte first: A1, B2, C3 from bytes 3,
    // 4 and 5.
    EXPECT_EQ(d.rightButtons, 0xA1B2C3u);
    EXPECT_EQ(d.leftButtons, 0u);
    // Taken from offset 13, where raw (2048, 0) was written: X is centred, and the lowest raw Y
    // decodes to the highest value because Y is inverted.
    EXPECT_EQ(d.stickRX, 0);
    EXPECT_EQ(d.stickRY, 32767);
    EXPECT_EQ(d.stickLX, 0);
    EXPECT_EQ(d.stickLY, 0);
    // The top two bits of 0x81 are binary 10, hence 2.
    EXPECT_EQ(d.chargerBits67, 2);
    EXPECT_FALSE(d.chargerCableConnected);
    EXPECT_EQ(d.opticalX, -1234);
    EXPECT_EQ(d.opticalY, 2345);
    EXPECT_EQ(d.opticalDistance, 0x0321);
    EXPECT_EQ(d.magnetometerX, -25);
    EXPECT_EQ(d.magnetometerY, 27);
    EXPECT_EQ(d.magnetometerZ, -29);
    EXPECT_EQ(d.batteryVoltageMv, 3900);
    EXPECT_EQ(d.batteryCurrentRaw, -150);
    EXPECT_EQ(d.temperatureRaw, 635);
    EXPECT_EQ(d.temperatureSecondaryRaw, 0);
    EXPECT_TRUE(d.temperatureValid);
    // 635 / 127 is 5, added to the 25 degrees that stand for a raw 0.
    EXPECT_FLOAT_EQ(d.temperatureCelsius, 30.0f);
    EXPECT_EQ(d.accelX, -48);
    EXPECT_EQ(d.accelY, 50);
    EXPECT_EQ(d.accelZ, -52);
    EXPECT_EQ(d.gyroX, 54);
    EXPECT_EQ(d.gyroY, -56);
    EXPECT_EQ(d.gyroZ, 32767);
}

TEST(DecodeInputReport, LeftControllerReadsItsOwnWordAndStickAndNoTemperature) {
    const DecodedReport left = FullReport().Decode(JoyConSide::Left);
    const DecodedReport right = FullReport().Decode(JoyConSide::Right);
    EXPECT_EQ(left.leftButtons, 0xB2C3D4u);
    EXPECT_EQ(left.rightButtons, 0u);
    EXPECT_EQ(left.stickLX, 32767);
    EXPECT_EQ(left.stickLY, 0);
    EXPECT_EQ(left.stickRX, 0);
    EXPECT_EQ(left.stickRY, 0);
    // The raw temperature is passed on for the left side too; the converted value and its flag
    // stay unset.
    EXPECT_EQ(left.temperatureRaw, 635);
    EXPECT_FALSE(left.temperatureValid);
    EXPECT_EQ(left.temperatureCelsius, 0.0f);

    // Everything that is not side-specific decodes the same for both sides.
    DecodedReport a = left, b = right;
    // Levels the members that depend on the side, so that the comparison covers all the others. A
    // new side-specific member of DecodedReport has to be levelled here as well.
    a.leftButtons = b.leftButtons = a.rightButtons = b.rightButtons = 0;
    a.stickLX = a.stickLY = b.stickRX = b.stickRY = 0;
    b.temperatureCelsius = 0.0f;
    b.temperatureValid = false;
    EXPECT_EQ(a, b);
}

TEST(DecodeInputReport, ChargerByte) {
    struct Case { std::uint8_t byte; std::uint8_t bits; bool cable; };
    // The low six bits must not matter: 0x3F reads like 0x00 and 0xFF like 0xC0. The cable counts
    // as connected when both top bits are clear.
    for (const Case c : {Case{0x00, 0, true}, Case{0x3F, 0, true}, Case{0x40, 1, false}, Case{0x80, 2, false},
                         Case{0xC0, 3, false}, Case{0xFF, 3, false}}) {
        Report r;
        r.bytes[7] = c.byte;
        const DecodedReport d = r.Decode(JoyConSide::Left);
        EXPECT_EQ(d.chargerBits67, c.bits) << int(c.byte);
        EXPECT_EQ(d.chargerCableConnected, c.cable) << int(c.byte);
    }
}

TEST(DecodeInputReport, BatteryVoltageWindowGatesTheCurrent) {
    struct Case { std::uint16_t mv; bool accepted; };
    // Both ends of the window, 2200 and 5200, are accepted. Outside it the voltage and the current
    // both read 0; the current written is -321 each time, so a 0 can come only from the gate.
    for (const Case c : {Case{0, false}, Case{2199, false}, Case{2200, true}, Case{3700, true}, Case{5200, true},
                         Case{5201, false}, Case{0xFFFF, false}}) {
        Report r;
        r.U16(31, c.mv).S16(34, -321);
        const DecodedReport d = r.Decode(JoyConSide::Right);
        EXPECT_EQ(d.batteryVoltageMv, c.accepted ? c.mv : 0) << c.mv;
        EXPECT_EQ(d.batteryCurrentRaw, c.accepted ? -321 : 0) << c.mv;
    }
}

TEST(DecodeInputReport, TemperatureRange) {
    struct Case { std::int16_t raw; bool valid; float celsius; };
    // The limits are 0 and 85 degrees, both included: -3175 / 127 is -25, giving exactly 0, and
    // 7620 / 127 is 60, giving 85. One raw step further is refused and also yields 0.0, so only
    // the flag tells a real 0 degrees from a refused value.
    for (const Case c : {Case{-3175, true, 0.0f}, Case{-3176, false, 0.0f}, Case{7620, true, 85.0f},
                         Case{7621, false, 0.0f}, Case{0, true, 25.0f}, Case{-32768, false, 0.0f}}) {
        Report r;
        r.S16(46, c.raw);
        const DecodedReport right = r.Decode(JoyConSide::Right);
        EXPECT_EQ(right.temperatureRaw, c.raw);
        EXPECT_EQ(right.temperatureValid, c.valid) << c.raw;
        EXPECT_EQ(right.temperatureCelsius, c.celsius) << c.raw;  // exact, single precision

        const DecodedReport left = r.Decode(JoyConSide::Left);
        EXPECT_EQ(left.temperatureRaw, c.raw);
        EXPECT_FALSE(left.temperatureValid);
    }
}

TEST(DecodeStick, DeadZoneGainClampAndInvertedY) {
    struct Case { int rawX, rawY; std::int16_t x, y; };
    // The numbers fit (raw - 2048) / 2048 * 1.7 * 32767, cut towards zero and clamped to 32767
    // either way: 3072 gives 0.5 * 1.7 * 32767 = 27851.95, so 27851. The dead zone is 0.08 on each
    // axis: 163 / 2048 is inside, 164 / 2048 outside. It centres the stick only when both axes are
    // inside, so in (3072, 2148) the small Y offset of 100 still yields -2719.
    const Case cases[] = {
        {2048, 2048, 0, 0},       {2211, 2048, 0, 0},           {2212, 2048, 4460, 0},
        {4095, 2048, 32767, 0},   {0, 2048, -32767, 0},         {2048, 4095, 0, -32767},
        {2048, 0, 0, 32767},      {3072, 2148, 27851, -2719},   {2048, 1848, 0, 5439},
        {1885, 2048, 0, 0},       {2211, 2211, 0, 0},           // both axes just inside: still centred
    };
    for (const Case& c : cases) {
        Report r;
        // The same position goes to both sticks' offsets, so DecodeStick at 10 and the right
        // side's report, which reads 13, must agree.
        r.Stick(10, c.rawX, c.rawY).Stick(13, c.rawX, c.rawY);
        const auto [x, y] = DecodeStick(r.bytes, 10);
        EXPECT_EQ(x, c.x) << c.rawX << "," << c.rawY;
        EXPECT_EQ(y, c.y) << c.rawX << "," << c.rawY;
        const DecodedReport right = r.Decode(JoyConSide::Right);
        EXPECT_EQ(right.stickRX, c.x);
        EXPECT_EQ(right.stickRY, c.y);
    }
}

TEST(ButtonTables, NamesOrderAndReportBits) {
    // The report bit of every button, independent of the mask values in the tables.
    struct Bit { const char* name; int byte; int bit; };
    // Given as byte and bit of the raw report. Byte 5 is shared: the left side uses its bits 0, 3
    // and 5, the right side bits 1, 2, 4 and 6.
    const std::vector<Bit> left = {{"ZL", 6, 7}, {"L", 6, 6},    {"Minus", 5, 0}, {"L3", 5, 3},
                                   {"Up", 6, 1}, {"Down", 6, 0}, {"Left", 6, 3},  {"Right", 6, 2},
                                   {"SL", 6, 5}, {"SR", 6, 4},   {"Capture", 5, 5}};
    const std::vector<Bit> right = {{"ZR", 4, 7}, {"R", 4, 6}, {"Plus", 5, 1}, {"R3", 5, 2},
                                    {"A", 4, 3},  {"B", 4, 2}, {"X", 4, 1},    {"Y", 4, 0},
                                    {"SL", 4, 5}, {"SR", 4, 4}, {"Home", 5, 4}, {"C", 5, 6}};

    const auto check = [](JoyConSide side, const std::vector<Bit>& expected, auto table) {
        // A failed ASSERT leaves just this lambda, which keeps the indexing below in range and
        // still lets the other side be checked.
        ASSERT_EQ(table.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(table[i].name, expected[i].name) << "row " << i;
            Report r;
            // Presses one button and expects its row's mask alone to match. ZL sets byte 6 to
            // 0x80, which becomes 0x000080 in the left word; a mask that also caught another
            // listed button would fail in that button's round.
            r.bytes[expected[i].byte] = static_cast<std::uint8_t>(1u << expected[i].bit);
            const DecodedReport d = r.Decode(side);
            const std::uint32_t word = side == JoyConSide::Left ? d.leftButtons : d.rightButtons;
            for (std::size_t j = 0; j < table.size(); ++j) {
                EXPECT_EQ((table[j].mask & word) != 0, i == j) << expected[i].name << " pressed, testing " << table[j].name;
            }
        }
    };
    check(JoyConSide::Left, left, LeftButtonTable());
    check(JoyConSide::Right, right, RightButtonTable());
}
