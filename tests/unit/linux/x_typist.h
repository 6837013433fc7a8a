#pragma once
// Another client of the X server: types keys through XTest and tells whether some client holds
// the keyboard grab (a key capture that has started listening).

#include <chrono>
#include <string>
#include <vector>

struct _XDisplay;

namespace joycon::testing {

class Typist {
public:
    explicit Typist(const std::string& display);
    ~Typist();

    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    bool Ok() const { return display_ != nullptr; }

    // True once another client grabs the keyboard.
    bool WaitForForeignGrab(std::chrono::milliseconds timeout);
    // Grabs and releases at once; false when another client holds the keyboard.
    bool TryGrab();
    void Grab();
    void Ungrab();
    // Presses the keys (keysyms) in order and releases them in reverse.
    void Type(const std::vector<unsigned long>& keysyms);
    void SetNumLock(bool on);

private:
    _XDisplay* display_;
};

}  // namespace joycon::testing
