// The uinput backend's event records, written through the file seam, and its device description.

#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "output/linux/uinput_key_codes.h"
#include "output/linux/uinput_output_backend.h"

namespace joycon::webgui {
namespace {

using Ev = std::tuple<int, int, int>;  // type, code, value
// SYN_REPORT ends a packet: readers of an input device treat the events before it as one change,
// so each packet in the expected lists closes with it.
const Ev kSync{EV_SYN, SYN_REPORT, 0};

// Owns a temporary file for one test. The descriptor from mkstemp is closed at once because the
// backend opens the file again by its path.
class TempPath {
public:
    TempPath() {
        char name[] = "/tmp/uinput-events-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        path_ = name;
    }
    ~TempPath() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Cuts the file into records of the platform's own input_event size and keeps type, code and
// value. The time stamp is left out, so whole lists can be compared for equality. An incomplete
// record at the end fails the size check and is not decoded.
std::vector<Ev> ReadEvents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size() % sizeof(input_event), 0u);
    std::vector<Ev> events;
    for (std::size_t at = 0; at + sizeof(input_event) <= bytes.size(); at += sizeof(input_event)) {
        input_event event;
        // The bytes are copied into a real input_event because the string's buffer promises no
        // alignment for that type.
        std::copy_n(bytes.data() + at, sizeof event, reinterpret_cast<char*>(&event));
        events.emplace_back(event.type, event.code, event.value);
    }
    return events;
}

std::shared_ptr<UinputOutputBackend> OpenOnFile(const std::string& path) {
    std::string error;
    // If the file cannot be opened, Create receives a null port and returns no backend, and the
    // text in error shows up in the failed expectation.
    auto backend = UinputOutputBackend::Create(OpenUinputEventFile(path, error), std::nullopt, error);
    EXPECT_TRUE(backend) << error;
    return backend;
}

struct RecordCase {
    const char* name;
    std::vector<OutputRecord> records;
    std::vector<Ev> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class UinputRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(UinputRecords, BecomeEventsEachFollowedBySync) {
    TempPath file;
    {
        // The inner scope destroys the backend before the file is read, so the releases sent on
        // destruction are part of what is compared.
        auto backend = OpenOnFile(file.Path());
        for (const auto& record : GetParam().records) backend->Send(record);
    }
    EXPECT_EQ(ReadEvents(file.Path()), GetParam().expected);
}

// The backend remembers what is held: a second KeyDown becomes value 2, a repeat, while a second
// button press, a release of something not held, and button 3 send nothing. Motion leaves out an
// axis that is zero, and a move of (0, 0) sends no packet at all. A wheel notch is 120 units and
// remainders add up: the first 60 gives only the high-resolution event, the second completes 120
// and adds REL_WHEEL 1. On destruction held keys are released before held buttons.
INSTANTIATE_TEST_SUITE_P(
    Cases, UinputRecords,
    ::testing::Values(
        RecordCase{"KeyPressRepeatRelease",
                   {OutputRecord::KeyDown(0x41), OutputRecord::KeyDown(0x41), OutputRecord::KeyUp(0x41),
                    OutputRecord::KeyUp(0x41)},
                   {{EV_KEY, KEY_A, 1}, kSync, {EV_KEY, KEY_A, 2}, kSync, {EV_KEY, KEY_A, 0}, kSync}},
        RecordCase{"UnmappedKeySendsNothing", {OutputRecord::KeyDown(0xFF), OutputRecord::KeyUp(0xFF)}, {}},
        RecordCase{"Motion",
                   {OutputRecord::Move(5, -3), OutputRecord::Move(0, 0), OutputRecord::Move(0, 4),
                    OutputRecord::Move(-7, 0)},
                   {{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}, kSync, {EV_REL, REL_Y, 4}, kSync,
                    {EV_REL, REL_X, -7}, kSync}},
        RecordCase{"Buttons",
                   {OutputRecord::Button(0, true), OutputRecord::Button(0, true), OutputRecord::Button(1, true),
                    OutputRecord::Button(2, true), OutputRecord::Button(3, true), OutputRecord::Button(2, false),
                    OutputRecord::Button(1, false), OutputRecord::Button(0, false)},
                   {{EV_KEY, BTN_LEFT, 1}, kSync, {EV_KEY, BTN_RIGHT, 1}, kSync, {EV_KEY, BTN_MIDDLE, 1}, kSync,
                    {EV_KEY, BTN_MIDDLE, 0}, kSync, {EV_KEY, BTN_RIGHT, 0}, kSync, {EV_KEY, BTN_LEFT, 0}, kSync}},
        RecordCase{"WheelNotchesAndHighResolution",
                   {OutputRecord::Wheel(120), OutputRecord::Wheel(-240), OutputRecord::Wheel(60),
                    OutputRecord::Wheel(60), OutputRecord::Wheel(0)},
                   {{EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}, kSync,
                    {EV_REL, REL_WHEEL_HI_RES, -240}, {EV_REL, REL_WHEEL, -2}, kSync,
                    {EV_REL, REL_WHEEL_HI_RES, 60}, kSync,
                    {EV_REL, REL_WHEEL_HI_RES, 60}, {EV_REL, REL_WHEEL, 1}, kSync}},
        RecordCase{"DestructionReleasesWhatIsHeld",
                   {OutputRecord::KeyDown(0x11), OutputRecord::KeyDown(0x26), OutputRecord::Button(0, true),
                    OutputRecord::KeyUp(0x26)},
                   {{EV_KEY, KEY_LEFTCTRL, 1}, kSync, {EV_KEY, KEY_UP, 1}, kSync, {EV_KEY, BTN_LEFT, 1}, kSync,
                    {EV_KEY, KEY_UP, 0}, kSync, {EV_KEY, KEY_LEFTCTRL, 0}, kSync, {EV_KEY, BTN_LEFT, 0}, kSync}}),
    [](const auto& info) { return std::string(info.param.name); });

// A port standing for the kernel: it remembers the description and can refuse an axis or the device.
class FakePort final : public UinputPort {
public:
    // The port only borrows the setup it fills, so each test declares that object before the
    // backend, which then dies first.
    FakePort(UinputDeviceSetup* seen, bool hiRes, bool refuse) : seen_(seen), hiRes_(hiRes), refuse_(refuse) {}
    bool Create(const UinputDeviceSetup& setup, std::string& error) override {
        *seen_ = setup;
        if (refuse_) error = "uinput could not create the device: Operation not permitted";
        return !refuse_;
    }
    // Only the high-resolution wheel can be missing; the other axes are always reported as
    // present.
    bool HasAxis(std::uint16_t axis) const override { return axis != REL_WHEEL_HI_RES || hiRes_; }
    bool Write(std::span<const input_event> events) override {
        for (const auto& e : events) written.emplace_back(e.type, e.code, e.value);
        return true;
    }
    // Collects the events of all Write calls in one list, so a test sees their order but not how
    // they were grouped into calls.
    std::vector<Ev> written;

private:
    UinputDeviceSetup* seen_;
    bool hiRes_;
    bool refuse_;
};

TEST(UinputDevice, DeclaresEveryKeyTheButtonsAndTheAxes) {
    UinputDeviceSetup seen;
    std::string error;
    auto backend = UinputOutputBackend::Create(std::make_unique<FakePort>(&seen, true, false),
                                               UinputOutputBackend::RepeatTiming{660, 40}, error);
    ASSERT_TRUE(backend);
    EXPECT_FALSE(seen.name.empty());
    const auto table = UinputKeyCodes();
    for (const auto code : table) EXPECT_NE(std::find(seen.keys.begin(), seen.keys.end(), code), seen.keys.end());
    for (const int button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) {
        EXPECT_NE(std::find(seen.keys.begin(), seen.keys.end(), button), seen.keys.end());
    }
    // Together with the searches above, the exact size rules out extra or repeated codes: the
    // table's keys plus three buttons and nothing more.
    EXPECT_EQ(seen.keys.size(), table.size() + 3);
    EXPECT_EQ(seen.relAxes, (std::vector<std::uint16_t>{REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES}));
    EXPECT_EQ(backend->RepeatDelayMs(), 660u);
    EXPECT_EQ(backend->RepeatIntervalMs(), 40u);
    EXPECT_EQ(backend->Name(), "uinput");
}

TEST(UinputDevice, WithoutHighResolutionWheelOnlyNotches) {
    UinputDeviceSetup seen;
    std::string error;
    auto port = std::make_unique<FakePort>(&seen, false, false);
    // Taken before the move, because the backend owns the port afterwards. The pointer is good
    // only while the backend lives.
    auto* raw = port.get();
    auto backend = UinputOutputBackend::Create(std::move(port), std::nullopt, error);
    ASSERT_TRUE(backend);
    backend->Send(OutputRecord::Wheel(-120));
    backend->Send(OutputRecord::Wheel(50));
    // -120 is one whole notch down. 50 is less than a notch and there is no high-resolution axis
    // to carry it, so it sends no event and no lone sync.
    EXPECT_EQ(raw->written, (std::vector<Ev>{{EV_REL, REL_WHEEL, -1}, kSync}));
    // No repeat timing was passed in, so none is reported.
    EXPECT_FALSE(backend->RepeatDelayMs());
}

TEST(UinputDevice, RefusedDeviceGivesNoBackendAndTheReason) {
    UinputDeviceSetup seen;
    std::string error;
    EXPECT_FALSE(UinputOutputBackend::Create(std::make_unique<FakePort>(&seen, true, true), std::nullopt, error));
    EXPECT_NE(error.find("Operation not permitted"), std::string::npos);
    // A null port is what a failed open hands over; it must be refused rather than dereferenced.
    EXPECT_FALSE(UinputOutputBackend::Create(nullptr, std::nullopt, error));
}

TEST(UinputDevice, MissingNodeIsReportedWithThePath) {
    std::string error;
    EXPECT_FALSE(OpenUinputDevice("/nonexistent/uinput", error));
    EXPECT_EQ(error, "cannot open /nonexistent/uinput: No such file or directory");
}

}  // namespace
}  // namespace joycon::webgui
