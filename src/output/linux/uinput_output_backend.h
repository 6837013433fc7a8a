#pragma once
// Linux: keys, buttons, wheel and pointer motion through one virtual uinput device, seen by the
// kernel like any keyboard and mouse (X11, Wayland and the console alike).

#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "output/linux/uinput_port.h"
#include "output/output_backend.h"

namespace joycon::webgui {

class UinputOutputBackend final : public IOutputBackend {
public:
    struct RepeatTiming {
        std::uint64_t delayMs = 0;
        std::uint64_t intervalMs = 0;
    };

    // Creates the virtual device on the port; nullptr with the reason when the port refuses it.
    // repeat: the desktop's repeat timing, when known, for the sink's own repeat.
    static std::shared_ptr<UinputOutputBackend> Create(std::unique_ptr<UinputPort> port,
                                                       std::optional<RepeatTiming> repeat,
                                                       std::string& error);
    // Releases every key and button it still holds, then removes the device.
    ~UinputOutputBackend() override;

    void Send(const OutputRecord& record) override;
    std::optional<std::uint64_t> RepeatDelayMs() const override;
    std::optional<std::uint64_t> RepeatIntervalMs() const override;
    std::string Name() const override { return "uinput"; }

    // The device the backend declares: its keys (the whole key table and three buttons) and axes.
    static UinputDeviceSetup DeviceSetup();

private:
    UinputOutputBackend(std::unique_ptr<UinputPort> port, std::optional<RepeatTiming> repeat);

    void SetKey(std::uint16_t code, bool down);

    static constexpr std::size_t kKeySpace = 0x300;  // KEY_CNT

    std::mutex mutex_;
    std::unique_ptr<UinputPort> port_;
    const std::optional<RepeatTiming> repeat_;
    std::bitset<kKeySpace> held_;
    std::int32_t wheelRemainder_ = 0;  // wheel units not yet worth a whole notch
};

}  // namespace joycon::webgui
