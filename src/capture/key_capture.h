#pragma once
// Capturing the next key pressed on the real keyboard, wherever the focus is.
//
// The outcome logic (which key-downs end a capture, the names, one capture at a time, the
// deadline) is portable; the platform only supplies an IKeyHook that reports key-downs as
// Windows virtual-key codes, the key language used everywhere in this program. Without a hook
// backend every capture answers "hook_failed".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace joycon::webgui {

struct KeyCaptureResult {
    bool ok = false;
    std::string token;   // key name, e.g. "A", "F5", "SPACE"; empty unless ok
    std::string action;  // "key_custom:" + token; empty unless ok
    std::string error;   // empty when ok; else "hook_failed", "unsupported_key", "cancelled", "timeout"
};

// The name a capture produces for a virtual key, or nothing when the key cannot be captured.
// Numeric-pad digits give the plain digit.
std::optional<std::string> KeyNameForVirtualKey(std::uint16_t virtualKey);

// What one observed key-down does to a running capture.
enum class KeyDownEffect {
    Ignore,   // modifiers, Pause, Print Screen, system keys: the capture goes on
    Cancel,   // Escape
    Capture,  // any other key ends the capture with that key
};
KeyDownEffect KeyDownEffectFor(std::uint16_t virtualKey);

// Platform seam: a system-wide view of key-downs for the length of one capture.
// One hook object serves one capture and is used from the capturing thread only.
class IKeyHook {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~IKeyHook() = default;

    // Starts observing the keyboard (an X11 keyboard grab, a low-level hook). False when the
    // system refuses; the capture then answers "hook_failed" and Uninstall is not called.
    virtual bool Install() = 0;

    // Blocks until a key-down arrives or the deadline passes. Returns the key-down's virtual-key
    // code, or nothing. May return nothing before the deadline (e.g. after one 10 ms poll);
    // the caller asks again. A key without a virtual-key code is reported as 0 (the capture
    // then ends with "unsupported_key"). Key-downs reported here should not reach other
    // applications.
    virtual std::optional<std::uint16_t> WaitKeyDown(Clock::time_point deadline) = 0;

    // Stops observing; called once after a successful Install. Destructors should also undo a
    // hook still installed.
    virtual void Uninstall() = 0;
};

// Makes a fresh hook for each capture; returning nullptr means "no hook on this system".
using KeyHookFactory = std::function<std::unique_ptr<IKeyHook>()>;

// Runs captures over one hook factory, one capture at a time: a second caller waits for the
// first to finish and then gets its own full timeout.
class KeyCapture {
public:
    explicit KeyCapture(KeyHookFactory factory = {});

    void SetHookFactory(KeyHookFactory factory);
    KeyCaptureResult Capture(std::chrono::milliseconds timeout);

    // For shutdown: a running capture ends with "cancelled" at its hook's next wake-up and later
    // ones answer "cancelled" at once, so a waiting request does not hold the program open.
    void Abort();

private:
    std::atomic<bool> aborted_{false};
    std::mutex captureMutex_;  // held for the whole of a capture
    std::mutex factoryMutex_;
    KeyHookFactory factory_;
};

// The process-wide capture used by the web service. Main installs the platform's backend
// (if any) at start-up with SetKeyHookFactory.
KeyCapture& ProcessKeyCapture();
void SetKeyHookFactory(KeyHookFactory factory);

}  // namespace joycon::webgui
