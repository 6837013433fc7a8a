/*
 * Opens and drives the descriptor that input events are written to, either a real uinput node or a
 * plain file that records the same raw events. Both kinds share closing, writing and the list of
 * relative axes through a common base, and differ in Create. On a uinput node, Create must succeed
 * before events are written: it declares event types, keys and axes, describes the device, then
 * creates it. Failures come back as false or null with the system's reason in the error string.
 */
#include "output/linux/uinput_port.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace joycon::webgui {
namespace {

// Reads errno, so call it directly after the failing call.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes the whole buffer, going on after a partial write or a signal. Other errors end it with
// false, possibly with part of the data already written.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// What the device and the file share: the descriptor, the axes in use and raw event writing.
class FdPort : public UinputPort {
public:
    // Takes ownership of the descriptor, which the destructor closes.
    explicit FdPort(int fd) : fd_(fd) {}
    ~FdPort() override { ::close(fd_); }

    // Knows relative axes alone; absolute ones are not recorded. The output backend asks it
    // whether the high-resolution wheel can be used.
    bool HasAxis(std::uint16_t axis) const override {
        return std::find(axes_.begin(), axes_.end(), axis) != axes_.end();
    }
    bool Write(std::span<const input_event> events) override {
        return WriteAll(fd_, events.data(), events.size_bytes());
    }

protected:
    int fd_;
    std::vector<std::uint16_t> axes_;
};

class UinputDevicePort final : public FdPort {
public:
    explicit UinputDevicePort(int fd) : FdPort(fd) {}

    // Runs before the base destructor, so the descriptor is still open for this request.
    ~UinputDevicePort() override {
        // Destroying the device makes the kernel release whatever it still reports as held.
        if (created_) ::ioctl(fd_, UI_DEV_DESTROY);
    }

    bool Create(const UinputDeviceSetup& setup, std::string& error) override {
        // The kernel accepts capability bits just until the device is created, so these steps
        // precede UI_DEV_CREATE. Each event type is enabled only if the setup has something of
        // that type.
        if (::ioctl(fd_, UI_SET_EVBIT, EV_SYN) < 0 || (!setup.keys.empty() && ::ioctl(fd_, UI_SET_EVBIT, EV_KEY) < 0) ||
            (!setup.relAxes.empty() && ::ioctl(fd_, UI_SET_EVBIT, EV_REL) < 0) ||
            (!setup.absAxes.empty() && ::ioctl(fd_, UI_SET_EVBIT, EV_ABS) < 0)) {
            error = SystemError("uinput refused the event types");
            return false;
        }
        if (setup.accelerometer && (::ioctl(fd_, UI_SET_PROPBIT, INPUT_PROP_ACCELEROMETER) < 0 ||
                                    ::ioctl(fd_, UI_SET_EVBIT, EV_MSC) < 0 ||
                                    ::ioctl(fd_, UI_SET_MSCBIT, MSC_TIMESTAMP) < 0)) {
            error = SystemError("uinput refused a motion-sensor device");
            return false;
        }
        for (const auto& axis : setup.absAxes) {
            if (::ioctl(fd_, UI_SET_ABSBIT, static_cast<int>(axis.code)) < 0) {
                error = SystemError("uinput refused axis " + std::to_string(axis.code));
                return false;
            }
        }
        for (const auto key : setup.keys) {
            if (::ioctl(fd_, UI_SET_KEYBIT, static_cast<int>(key)) < 0) {
                error = SystemError("uinput refused key " + std::to_string(key));
                return false;
            }
        }
        for (const auto axis : setup.relAxes) {
            // An axis this kernel does not know (the high-resolution wheel before Linux 5.0) is
            // left out rather than failing the device.
            if (::ioctl(fd_, UI_SET_RELBIT, static_cast<int>(axis)) == 0) axes_.push_back(axis);
        }

        uinput_setup info{};
        info.id.bustype = BUS_VIRTUAL;
        info.id.vendor = setup.vendor;
        info.id.product = setup.product;
        info.id.version = setup.version;
        // The structure was zeroed and one byte is left out of the copy, so a longer name is cut
        // but still terminated.
        std::strncpy(info.name, setup.name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
        if (::ioctl(fd_, UI_DEV_SETUP, &info) == 0) {
            for (const auto& axis : setup.absAxes) {
                uinput_abs_setup abs{};
                abs.code = axis.code;
                // The leading 0 is the axis's starting value; the rest follows the field order of
                // input_absinfo.
                abs.absinfo = {0, axis.minimum, axis.maximum, axis.fuzz, axis.flat, axis.resolution};
                if (::ioctl(fd_, UI_ABS_SETUP, &abs) < 0) {
                    error = SystemError("uinput refused the range of axis " + std::to_string(axis.code));
                    return false;
                }
            }
        } else {
            // Kernels before 4.5 take the older device record through write().
            uinput_user_dev legacy{};
            // Copies the already shortened name, terminator included.
            std::memcpy(legacy.name, info.name, sizeof legacy.name);
            legacy.id = info.id;
            // The older record keeps one array per property, indexed by axis code, and has no
            // place for the resolution. UI_SET_ABSBIT above has already refused codes beyond the
            // arrays.
            for (const auto& axis : setup.absAxes) {
                legacy.absmin[axis.code] = axis.minimum;
                legacy.absmax[axis.code] = axis.maximum;
                legacy.absfuzz[axis.code] = axis.fuzz;
                legacy.absflat[axis.code] = axis.flat;
            }
            if (!WriteAll(fd_, &legacy, sizeof legacy)) {
                error = SystemError("uinput refused the device description");
                return false;
            }
        }
        if (::ioctl(fd_, UI_DEV_CREATE) < 0) {
            error = SystemError("uinput could not create the device");
            return false;
        }
        // Set after success alone, so a port whose Create failed closes its descriptor without
        // asking to destroy a device.
        created_ = true;
        return true;
    }

private:
    bool created_ = false;
};

// Stands in for the device with an ordinary file, which takes no uinput requests.
class UinputFilePort final : public FdPort {
public:
    using FdPort::FdPort;

    bool Create(const UinputDeviceSetup& setup, std::string&) override {
        // No kernel can refuse an axis here, so each requested one counts as present, the
        // high-resolution wheel included.
        axes_ = setup.relAxes;
        return true;
    }
};

}  // namespace

std::unique_ptr<UinputPort> OpenUinputDevice(const std::string& path, std::string& error) {
    // Write access is enough, as nothing is read back. Opening creates no device yet; that waits
    // for Create on the returned port.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open " + path);
        return nullptr;
    }
    return std::make_unique<UinputDevicePort>(fd);
}

std::unique_ptr<UinputPort> OpenUinputEventFile(const std::string& path, std::string& error) {
    // An existing file is emptied first, so it holds the events of this run alone, as raw
    // input_event records.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = SystemError("cannot open " + path);
        return nullptr;
    }
    return std::make_unique<UinputFilePort>(fd);
}

}  // namespace joycon::webgui
