/*
 * Makes virtual gamepads by translating the portable setup and events into uinput's own. Create
 * opens a new port for each device, declares the device on it and hands the port to the returned
 * object, whose Emit writes event frames to it. UnavailableReason opens the same path on its own
 * and closes it again, creating no device.
 */
#include "output/linux/uinput_gamepad_backend.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "output/linux/uinput_port.h"

namespace joycon::webgui {
namespace {

class UinputGamepadDevice final : public IGamepadDevice {
public:
    // Owns the port, so destroying this object also destroys the port and with it the virtual
    // device.
    explicit UinputGamepadDevice(std::unique_ptr<UinputPort> port) : port_(std::move(port)) { records_.reserve(64); }

    void Emit(std::span<const GamepadEvent> events) override {
        // Clearing keeps the capacity, so frames of up to 64 events need no allocation. The buffer
        // is shared between calls without a lock, so calls on one device must not overlap.
        records_.clear();
        for (const GamepadEvent& e : events) {
            input_event record{};
            record.type = e.type;
            record.code = e.code;
            record.value = e.value;
            records_.push_back(record);
        }
        port_->Write(records_);
    }

private:
    std::unique_ptr<UinputPort> port_;
    std::vector<input_event> records_;
};

}  // namespace

UinputGamepadBackend::UinputGamepadBackend(std::string path) : path_(std::move(path)) {}

std::unique_ptr<IGamepadDevice> UinputGamepadBackend::Create(const GamepadDeviceSetup& setup, std::string& error) {
    auto port = OpenUinputDevice(path_, error);
    if (!port) return nullptr;
    // The values go by position and must follow the struct's field order. Both axis lists start
    // empty; the loop fills the absolute one.
    UinputDeviceSetup device{setup.name, setup.vendor, setup.product, setup.version, setup.keys, {}, {}, setup.accelerometer};
    for (const GamepadAxis& axis : setup.axes) {
        device.absAxes.push_back({axis.code, axis.minimum, axis.maximum, axis.fuzz, axis.flat, axis.resolution});
    }
    if (!port->Create(device, error)) return nullptr;
    return std::make_unique<UinputGamepadDevice>(std::move(port));
}

std::string UinputGamepadBackend::UnavailableReason() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // Copied at once, because building the string below may change errno.
    const int error = errno;
    std::string reason = "cannot open " + path_ + ": " + std::strerror(error) + ".";
    if (error == EACCES || error == EPERM) {
        reason += " The package's udev rule (70-joycon2-mapper-uinput.rules) gives the user at the seat access; "
                  "install the package, or log in again after installing it.";
    } else if (error == ENOENT) {
        reason += " The uinput module is not loaded (modprobe uinput).";
    }
    return reason;
}

}  // namespace joycon::webgui
