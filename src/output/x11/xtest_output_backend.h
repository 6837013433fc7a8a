#pragma once
// X11: keys, buttons, wheel and pointer motion through the X Test extension, for a desktop where
// /dev/uinput is out of reach. Applications of that X server receive them like real input.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "output/output_backend.h"
#include "output/x11/x_display.h"

namespace joycon::webgui {

class XTestOutputBackend final : public IOutputBackend {
public:
    // Opens the display (empty name: the user's display) and checks for the extension; nullptr
    // with the reason when either is missing.
    static std::shared_ptr<XTestOutputBackend> Open(const std::string& displayName, std::string& error);
    // Releases every key and button it still holds.
    ~XTestOutputBackend() override;

    void Send(const OutputRecord& record) override;
    std::optional<std::uint64_t> RepeatDelayMs() const override;
    std::optional<std::uint64_t> RepeatIntervalMs() const override;
    // A round trip: the server has processed every earlier request when it answers.
    void Settle() override;
    std::string Name() const override { return "xtest"; }

    std::string DisplayName() const { return display_->Name(); }

private:
    explicit XTestOutputBackend(std::unique_ptr<XDisplay> display);

    void SendKey(std::uint16_t virtualKey, bool down);
    void SendButton(unsigned int button, bool down);
    void ReleaseAll();

    std::mutex mutex_;
    std::unique_ptr<XDisplay> display_;
    const std::optional<XRepeatTiming> repeat_;
    std::set<unsigned int> heldKeys_;     // X key codes
    std::set<unsigned int> heldButtons_;  // X buttons 1..3
    std::int32_t wheelRemainder_ = 0;     // wheel units not yet worth a whole notch
};

}  // namespace joycon::webgui
