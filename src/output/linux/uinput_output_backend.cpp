/*
 * Plays output records as events on one virtual keyboard and mouse. Create declares the device on
 * the port before the object exists; Send then translates each record and writes it as a frame
 * closed by a sync event. The set of held codes, shared by keys and buttons, decides whether a
 * press is new, a repeat or nothing, and lets the destructor release what is still down. One mutex
 * guards that set, the wheel remainder and the writes.
 */
#include "output/linux/uinput_output_backend.h"

#include <linux/input.h>

#include <array>

#include "output/linux/uinput_key_codes.h"

namespace joycon::webgui {
namespace {

// High-resolution wheel units in one notch, the same scale as the record's delta.
constexpr std::int32_t kWheelNotch = 120;

input_event Event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

// Readers act on a frame when this arrives, so each write below ends with one.
input_event Sync() { return Event(EV_SYN, SYN_REPORT, 0); }

// 0 marks a button without a code, which Send then ignores.
std::uint16_t ButtonCode(std::int32_t button) {
    switch (button) {
        case 0: return BTN_LEFT;
        case 1: return BTN_RIGHT;
        case 2: return BTN_MIDDLE;
        default: return 0;
    }
}

}  // namespace

std::shared_ptr<UinputOutputBackend> UinputOutputBackend::Create(std::unique_ptr<UinputPort> port,
                                                                 std::optional<RepeatTiming> repeat,
                                                                 std::string& error) {
    if (!port) {
        error = "no uinput device";
        return nullptr;
    }
    if (!port->Create(DeviceSetup(), error)) return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<UinputOutputBackend>(new UinputOutputBackend(std::move(port), repeat));
}

UinputOutputBackend::UinputOutputBackend(std::unique_ptr<UinputPort> port, std::optional<RepeatTiming> repeat)
    : port_(std::move(port)), repeat_(repeat) {}

// The body runs before the members are destroyed, so the port can still carry the releases.
UinputOutputBackend::~UinputOutputBackend() {
    std::lock_guard lock(mutex_);
    for (std::size_t code = 0; code < held_.size(); ++code) {
        if (held_.test(code)) SetKey(static_cast<std::uint16_t>(code), false);
    }
}

// The kernel drops events whose codes were not declared, so whatever Send may emit has to be
// listed here.
UinputDeviceSetup UinputOutputBackend::DeviceSetup() {
    UinputDeviceSetup setup;
    setup.name = "joycon2-mapper virtual keyboard and mouse";
    setup.version = 1;
    const auto keys = UinputKeyCodes();
    setup.keys.assign(keys.begin(), keys.end());
    setup.keys.insert(setup.keys.end(), {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE});
    setup.relAxes = {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES};
    return setup;
}

// A press of a key already held goes out as an auto-repeat (value 2): the input core drops a
// second press of a held key, and desktops that repeat keys themselves ignore value 2.
void UinputOutputBackend::SetKey(std::uint16_t code, bool down) {
    std::int32_t value = down ? 1 : 0;
    if (down && held_.test(code)) value = 2;
    // Releasing a code that is not held sends nothing. The caller must hold mutex_, as this method
    // does not lock, and the code must be below kKeySpace, or the bitset test throws.
    if (!down && !held_.test(code)) return;
    held_.set(code, down);
    const std::array events{Event(EV_KEY, code, value), Sync()};
    port_->Write(events);
}

void UinputOutputBackend::Send(const OutputRecord& record) {
    std::lock_guard lock(mutex_);
    switch (record.kind) {
        case OutputKind::Key: {
            const auto code = LinuxKeyCodeForVirtualKey(record.key);
            if (code != 0) SetKey(code, record.down);
            break;
        }
        case OutputKind::Button: {
            const auto code = ButtonCode(record.button);
            // Buttons do not repeat: a second press of a held button says nothing new.
            if (code != 0 && held_.test(code) != record.down) SetKey(code, record.down);
            break;
        }
        case OutputKind::Move: {
            std::array<input_event, 3> events{};
            std::size_t count = 0;
            if (record.dx != 0) events[count++] = Event(EV_REL, REL_X, record.dx);
            if (record.dy != 0) events[count++] = Event(EV_REL, REL_Y, record.dy);
            // A record without motion writes nothing, not even a sync.
            if (count == 0) break;
            events[count++] = Sync();
            port_->Write(std::span(events.data(), count));
            break;
        }
        case OutputKind::Wheel: {
            if (record.delta == 0) break;
            std::array<input_event, 3> events{};
            std::size_t count = 0;
            // Positive is away from the user on both the wheel and REL_WHEEL.
            if (port_->HasAxis(REL_WHEEL_HI_RES)) events[count++] = Event(EV_REL, REL_WHEEL_HI_RES, record.delta);
            // Fractions of a notch carry over between records: three deltas of 50 send no notch,
            // no notch, then one, leaving 150 - 120 = 30. Division truncates toward zero, so
            // scrolling the other way mirrors this, -150 giving -1 and -30. The sum is 64-bit so
            // that a large delta cannot overflow it.
            const std::int64_t total = std::int64_t{wheelRemainder_} + record.delta;
            const auto notches = static_cast<std::int32_t>(total / kWheelNotch);
            wheelRemainder_ = static_cast<std::int32_t>(total % kWheelNotch);
            if (notches != 0) events[count++] = Event(EV_REL, REL_WHEEL, notches);
            // Without the high-resolution axis, a delta short of a notch just adds to the
            // remainder.
            if (count == 0) break;
            events[count++] = Sync();
            port_->Write(std::span(events.data(), count));
            break;
        }
    }
}

// The timing is const after construction, so reading it needs no lock.
std::optional<std::uint64_t> UinputOutputBackend::RepeatDelayMs() const {
    if (!repeat_) return std::nullopt;
    return repeat_->delayMs;
}

std::optional<std::uint64_t> UinputOutputBackend::RepeatIntervalMs() const {
    if (!repeat_) return std::nullopt;
    return repeat_->intervalMs;
}

}  // namespace joycon::webgui
