#pragma once
// X11: the key capture's view of the keyboard, as a keyboard grab on the root window. While the
// grab lasts every key goes to the capture (modifiers too); the grab ends with the capture.

#include <memory>
#include <string>

#include "capture/key_capture.h"
#include "output/x11/x_display.h"

namespace joycon::webgui {

class X11KeyHook final : public IKeyHook {
public:
    // displayName empty: the user's display.
    explicit X11KeyHook(std::string displayName = {});
    ~X11KeyHook() override;

    // False when there is no X display or another client holds the keyboard.
    bool Install() override;
    std::optional<std::uint16_t> WaitKeyDown(Clock::time_point deadline) override;
    void Uninstall() override;

private:
    std::string displayName_;
    std::unique_ptr<XDisplay> display_;
    unsigned int numLockMask_ = 0;
    bool grabbed_ = false;
};

// A fresh X11 hook per capture, for SetKeyHookFactory.
KeyHookFactory MakeX11KeyHookFactory(std::string displayName = {});

// What a key-down with no virtual key of its own is reported as: a key the capture cannot name.
inline constexpr std::uint16_t kUnnamedVirtualKey = 0xFF;

}  // namespace joycon::webgui
