#pragma once
// Where the uinput backend's events go: the kernel's /dev/uinput, or a plain file that receives the
// same event records (what the tests read back, and a way to see what would be sent).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct input_event;

namespace joycon::webgui {

struct UinputDeviceSetup {
    std::string name;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    std::vector<std::uint16_t> keys;     // EV_KEY codes, buttons included
    std::vector<std::uint16_t> relAxes;  // EV_REL codes

    struct AbsAxis {
        std::uint16_t code = 0;
        std::int32_t minimum = 0, maximum = 0, fuzz = 0, flat = 0, resolution = 0;
    };
    std::vector<AbsAxis> absAxes;  // EV_ABS
    bool accelerometer = false;    // INPUT_PROP_ACCELEROMETER and MSC_TIMESTAMP
};

class UinputPort {
public:
    virtual ~UinputPort() = default;

    // Declares the device's capabilities and creates it. False with a message on failure.
    // May leave out axes the kernel refuses (see HasAxis).
    virtual bool Create(const UinputDeviceSetup& setup, std::string& error) = 0;
    // Whether the created device has this relative axis.
    virtual bool HasAxis(std::uint16_t relAxis) const = 0;
    // Writes whole event records; false when the system took fewer.
    virtual bool Write(std::span<const input_event> events) = 0;
};

inline constexpr const char* kUinputPath = "/dev/uinput";

// Opens the uinput node for writing; nullptr with the system's reason when it cannot.
std::unique_ptr<UinputPort> OpenUinputDevice(const std::string& path, std::string& error);

// A port that appends the event records to a file (created or truncated); Create only notes the
// axes. Nullptr with the reason when the file cannot be opened.
std::unique_ptr<UinputPort> OpenUinputEventFile(const std::string& path, std::string& error);

}  // namespace joycon::webgui
