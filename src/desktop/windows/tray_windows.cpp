// Windows: no tray icon yet; the reason is shown where the desktop's are.

#include "desktop/tray.h"

namespace joycon::webgui {
namespace {

class AbsentTray final : public Tray {
public:
    void Show(const TrayView&) override {}
    std::string UnavailableReason() const override { return "This build shows no tray icon on Windows"; }
};

}  // namespace

std::unique_ptr<Tray> StartTray(TrayActionHandler) { return std::make_unique<AbsentTray>(); }

}  // namespace joycon::webgui
