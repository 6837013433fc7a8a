#pragma once
// Platform seam: the program's icon in the desktop's tray. Each platform defines StartTray in its
// own folder (linux/: a StatusNotifierItem with its menu on the session bus; windows/: none yet).

#include <functional>
#include <memory>
#include <string>

#include "desktop/tray_menu.h"

namespace joycon::webgui {

class Tray {
public:
    virtual ~Tray() = default;
    // Safe from any thread, never blocks: the tray shows this from now on.
    virtual void Show(const TrayView& view) = 0;
    // Empty while a tray shows the icon; else why not.
    virtual std::string UnavailableReason() const = 0;
};

// onAction runs on the tray's own thread when the user picks a menu item (or activates the icon:
// Open page); it must not destroy the tray.
using TrayActionHandler = std::function<void(const TrayAction&)>;
std::unique_ptr<Tray> StartTray(TrayActionHandler onAction);

}  // namespace joycon::webgui
