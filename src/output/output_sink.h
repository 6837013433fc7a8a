#pragma once
// The seam between the mapping logic and the system's keyboard and mouse. The mapping depends only
// on this interface; every implementation decides how (and whether) the events reach the system.

#include <cstdint>
#include <string_view>

namespace joycon::webgui {

class IOutputSink {
public:
    virtual ~IOutputSink() = default;

    // Relative pointer motion in screen units, y downwards.
    virtual void MoveRelative(std::int32_t dx, std::int32_t dy) = 0;
    // 0 left, 1 right, 2 middle; any other button does nothing.
    virtual void MouseButton(std::int32_t button, bool down) = 0;
    // 120 is one notch away from the user, -120 one notch towards.
    virtual void Wheel(std::int32_t delta) = 0;
    // Presses or releases a virtual key on behalf of a source; with autoRepeat the key repeats
    // while that source holds it. Key 0 does nothing.
    virtual void Key(std::string_view source, std::uint16_t key, bool down, bool autoRepeat) = 0;
    // Stops the repeat if this source owns it; sends no key event.
    virtual void CancelRepeat(std::string_view source) = 0;
    // Returns once the system has taken in everything sent so far: the last thing before the
    // process ends, so that no release is lost with it.
    virtual void Settle() {}
};

}  // namespace joycon::webgui
