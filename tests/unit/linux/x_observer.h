#pragma once
// An X client of the tests: a window over the whole screen with the input focus, so that it sees
// the key, button and motion events another client injects, plus the server's view of held keys
// and buttons. Key repeats arrive as presses without releases in between.

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace joycon::testing {

struct ObservedEvent {
    int type = 0;            // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
    unsigned int detail = 0; // key code or button
    int x = 0, y = 0;        // pointer position on the root window
    unsigned long time = 0;  // the server's time stamp, in milliseconds

    bool operator==(const ObservedEvent&) const = default;
};

class XObserver {
public:
    explicit XObserver(const std::string& display);
    ~XObserver();

    XObserver(const XObserver&) = delete;
    XObserver& operator=(const XObserver&) = delete;

    bool Ok() const { return display_ != nullptr && window_ != 0; }
    _XDisplay* Get() const { return display_; }

    // Reads events until done(all events so far) holds or the timeout passes; returns them all
    // and forgets them.
    std::vector<ObservedEvent> Collect(const std::function<bool(const std::vector<ObservedEvent>&)>& done,
                                       std::chrono::milliseconds timeout);
    // Waits for the timeout and returns whatever arrived.
    std::vector<ObservedEvent> CollectFor(std::chrono::milliseconds timeout);

    unsigned int Keycode(unsigned long keysym) const;
    std::vector<unsigned int> HeldKeycodes() const;  // XQueryKeymap
    unsigned int PointerMask() const;               // button and modifier state
    std::pair<int, int> Pointer() const;
    void WarpPointer(int x, int y);

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    std::vector<ObservedEvent> pending_;
};

// Events of one type and detail.
std::size_t CountEvents(const std::vector<ObservedEvent>& events, int type, unsigned int detail);

}  // namespace joycon::testing
