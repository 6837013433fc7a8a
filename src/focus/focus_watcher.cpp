/*
 * Provides the watcher that stands in where the focus cannot be followed: it starts no thread and
 * only hands back the reason it was given.
 */
#include "focus/focus_watcher.h"

#include <utility>

namespace joycon::webgui {
namespace {

class UnavailableFocusWatcher final : public FocusWatcher {
public:
    // Only the reason is set; available stays false and backend "none".
    explicit UnavailableFocusWatcher(std::string reason) { availability_.reason = std::move(reason); }
    FocusAvailability Availability() const override { return availability_; }

private:
    FocusAvailability availability_;
};

}  // namespace

std::unique_ptr<FocusWatcher> MakeUnavailableFocusWatcher(std::string reason) {
    return std::make_unique<UnavailableFocusWatcher>(std::move(reason));
}

}  // namespace joycon::webgui
