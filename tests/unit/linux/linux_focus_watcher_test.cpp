// Which backend follows the focus for a session: the compositor's window list on Wayland when it
// offers one, else X (Xvfb here), else none with the reason. A live compositor is tested in
// tests/wayland.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "focus/linux/linux_focus_watcher.h"
#include "linux/x_test_support.h"
#include "linux/xvfb_server.h"

namespace joycon::webgui {
namespace {

using testing::SharedXvfb;
using ::testing::HasSubstr;

// A socket that takes connections into its backlog and never answers: a hung compositor.
class SilentSocket {
public:
    SilentSocket() {
        char folder[] = "/tmp/joycon-silent-XXXXXX";
        folder_ = ::mkdtemp(folder);
        path_ = folder_ + "/wayland-0";
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
    }
    ~SilentSocket() {
        ::close(fd_);
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    bool Listening() const { return listening_; }
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
};

TEST(LinuxFocusWatcher, FallsBackFromACompositorThatCannotTell) {
    ASSERT_TRUE(SharedXvfb().Started());
    const std::string x = SharedXvfb().Display();
    const std::string noCompositor = "/nonexistent/joycon-wayland-0";
    SilentSocket silent;
    ASSERT_TRUE(silent.Listening());
    struct Case {
        const char* name;
        X11Session session;
        bool available;
        const char* backend;
        const char* reasonPart;  // empty: no reason at all
    };
    const std::vector<Case> cases{
        {"Wayland only", {"", noCompositor, ""}, false, "none", "cannot be reached"},
        {"a compositor that never answers", {"", silent.Path(), ""}, false, "none", "does not answer"},
        {"Wayland and XWayland", {x, noCompositor, ""}, true, "x11", "only the windows of X11 programs"},
        {"X only", {x, "", ""}, true, "x11", ""},
        {"neither", {"", "", ""}, false, "none", "DISPLAY is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto availability = StartLinuxFocusWatcher(c.session, [](const FocusedWindow&) {})->Availability();
        EXPECT_EQ(availability.available, c.available);
        EXPECT_EQ(availability.backend, c.backend);
        if (std::string(c.reasonPart).empty()) {
            EXPECT_EQ(availability.reason, "");
        } else {
            EXPECT_THAT(availability.reason, HasSubstr(c.reasonPart));
        }
        if (!c.available) {
            EXPECT_THAT(availability.reason, HasSubstr(kFocusByHand));
        }
    }
}

}  // namespace
}  // namespace joycon::webgui
