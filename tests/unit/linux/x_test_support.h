#pragma once
// The X server shared by the tests of one test process, started on first use.

#include "linux/xvfb_server.h"

namespace joycon::testing {

// Auto-repeat far enough away that the server never repeats a key a test holds briefly.
inline constexpr int kSharedRepeatDelayMs = 4000;
inline constexpr int kSharedRepeatIntervalMs = 30;

inline XvfbServer& SharedXvfb() {
    static XvfbServer server({"-ardelay", std::to_string(kSharedRepeatDelayMs), "-arinterval",
                              std::to_string(kSharedRepeatIntervalMs)});
    return server;
}

}  // namespace joycon::testing
