#pragma once
// Linux: which output backend the program uses, chosen once at start-up (--output).

#include <memory>
#include <string>
#include <string_view>

#include "output/output_backend.h"

namespace joycon::webgui {

struct OutputChoice {
    std::shared_ptr<IOutputBackend> backend;  // never null once chosen; discards for "none"
    std::string name;                         // "uinput", "xtest" or "none"
    std::string detail;                       // why, as a short English phrase
};

// Where the backends are looked for; tests point them elsewhere.
struct OutputProbe {
    std::string uinputPath = "/dev/uinput";
    std::string displayName;  // empty: the user's display
};

// The values --output accepts: "auto", "uinput", "xtest", "none".
bool IsOutputBackendName(std::string_view text);

// "auto": uinput when its node opens for writing and takes the device, else XTest when an X
// display with the extension opens, else none; always succeeds. A named backend that cannot be
// used gives false with the reason. The repeat timing comes from the X server where one answers.
bool SelectOutputBackend(std::string_view requested, OutputChoice& choice, std::string& error,
                         const OutputProbe& probe = {});


}  // namespace joycon::webgui
