/*
 * Picks the output backend by name, or for "auto" by trying uinput, then XTest, then falling back
 * to one that discards. Each attempt fills the choice on success alone and otherwise leaves it as
 * it was, with the reason in its error string, so attempts can be chained.
 */
#include "output/linux/output_selection.h"

#include "output/linux/uinput_output_backend.h"
#include "output/linux/uinput_port.h"
#include "output/x11/x_display.h"
#include "output/x11/xtest_output_backend.h"

namespace joycon::webgui {
namespace {

// Asks the X server for the user's repeat timing over a display opened just for this. A missing
// display or timing is no failure here, so the error text is dropped and the device is still made.
std::optional<UinputOutputBackend::RepeatTiming> DesktopRepeatTiming(const std::string& displayName) {
    std::string ignored;
    const auto display = XDisplay::Open(displayName, ignored);
    if (!display) return std::nullopt;
    const auto timing = display->KeyboardRepeat();
    if (!timing) return std::nullopt;
    return UinputOutputBackend::RepeatTiming{timing->delayMs, timing->intervalMs};
}

bool TryUinput(const OutputProbe& probe, OutputChoice& choice, std::string& error) {
    auto port = OpenUinputDevice(probe.uinputPath, error);
    if (!port) return false;
    auto backend = UinputOutputBackend::Create(std::move(port), DesktopRepeatTiming(probe.displayName), error);
    if (!backend) return false;
    choice = {std::move(backend), "uinput", "virtual device on " + probe.uinputPath};
    return true;
}

bool TryXTest(const OutputProbe& probe, OutputChoice& choice, std::string& error) {
    auto backend = XTestOutputBackend::Open(probe.displayName, error);
    if (!backend) return false;
    // Read the name before the move below, which leaves backend empty.
    const std::string detail = "X display " + backend->DisplayName();
    choice = {std::move(backend), "xtest", detail};
    return true;
}

}  // namespace

bool IsOutputBackendName(std::string_view text) {
    return text == "auto" || text == "uinput" || text == "xtest" || text == "none";
}

bool SelectOutputBackend(std::string_view requested, OutputChoice& choice, std::string& error,
                         const OutputProbe& probe) {
    if (requested == "none") {
        choice = {std::make_shared<DiscardingOutputBackend>(), "none", "chosen with --output none"};
        return true;
    }
    if (requested == "uinput") return TryUinput(probe, choice, error);
    if (requested == "xtest") return TryXTest(probe, choice, error);
    if (requested != "auto") {
        error = "unknown output backend \"" + std::string(requested) + "\" (auto, uinput, xtest or none)";
        return false;
    }

    // Each attempt gets its own error string, so the second cannot overwrite the first and both
    // reasons can be shown.
    std::string uinputError;
    if (TryUinput(probe, choice, uinputError)) return true;
    std::string xtestError;
    if (TryXTest(probe, choice, xtestError)) {
        // XTest worked, but the detail still tells why uinput was passed over.
        choice.detail += "; " + uinputError;
        return true;
    }
    choice = {std::make_shared<DiscardingOutputBackend>(), "none", uinputError + "; " + xtestError};
    return true;
}

}  // namespace joycon::webgui
