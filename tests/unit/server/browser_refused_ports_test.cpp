// The ports web browsers refuse to load pages from (net::ERR_UNSAFE_PORT), written out again here
// from the browsers' lists so that a port dropped from ours, or an entry out of order (the lookup
// is a binary search), shows up: every listed port is refused and every other port, its
// neighbours among them, is allowed.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "http/browser_refused_ports.h"

namespace joycon::webgui {
namespace {

const std::set<std::uint16_t> kBrowsersRefuse = {
    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
    69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
    135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
    540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
    4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
};

TEST(BrowserRefusedPorts, EveryListedPortIsRefusedAndEveryOtherAllowed) {
    for (std::uint32_t port = 0; port <= 0xFFFF; ++port) {
        const auto p = static_cast<std::uint16_t>(port);
        EXPECT_EQ(BrowsersRefusePort(p), kBrowsersRefuse.count(p) == 1) << "port " << port;
    }
}

}  // namespace
}  // namespace joycon::webgui
