#pragma once
// A private X server for one test program: Xvfb on a display number it picks itself, stopped by
// the destructor.

#include <sys/types.h>

#include <string>
#include <vector>

namespace joycon::testing {

class XvfbServer {
public:
    // Extra arguments go to Xvfb (e.g. "-ardelay", "300"). Started() tells whether it came up.
    explicit XvfbServer(const std::vector<std::string>& extraArgs = {});
    ~XvfbServer();

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Started() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }  // e.g. ":3"
    // Ends the server now (the destructor then does nothing).
    void Stop();

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace joycon::testing
