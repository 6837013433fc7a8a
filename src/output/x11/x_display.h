#pragma once
// A connection to an X server, shared by the XTest output and the X11 key capture.
//
// Xlib ends the process on a protocol or connection error unless told otherwise; every connection
// opened here reports such errors instead, so a vanished X server only makes output stop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

namespace joycon::webgui {

struct XRepeatTiming {
    std::uint64_t delayMs = 0;
    std::uint64_t intervalMs = 0;
};

class XDisplay {
public:
    // Opens the display named by name; empty means the user's display (DISPLAY). Nullptr with a
    // message when there is none.
    static std::unique_ptr<XDisplay> Open(const std::string& name, std::string& error);
    ~XDisplay();

    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    _XDisplay* Get() const { return display_; }
    std::string Name() const;
    // True once the connection to the server was lost; no request may be made after that.
    bool Lost() const { return lost_->load(); }

    // The server's keyboard auto-repeat delay and interval, where it has the keyboard extension.
    std::optional<XRepeatTiming> KeyboardRepeat() const;

private:
    XDisplay(_XDisplay* display, std::shared_ptr<std::atomic<bool>> lost);

    _XDisplay* display_;
    std::shared_ptr<std::atomic<bool>> lost_;
};

}  // namespace joycon::webgui
