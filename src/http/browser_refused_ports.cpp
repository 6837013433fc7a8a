/*
 * Answers whether a port is one that browsers will not open, by binary search in a sorted constant
 * table, and words the message for it. The message function does not consult the table, so it fits
 * only after a positive lookup.
 */
#include "http/browser_refused_ports.h"

#include <algorithm>
#include <array>

namespace joycon::webgui {

namespace {

// Sorted. The union of both browsers' lists as of 2026.
constexpr std::array<std::uint16_t, 82> kRefused = {
    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
    69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
    135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
    540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
    4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
};

}  // namespace

// A new entry must go in at its sorted place and the array size must grow with it, else the search
// can miss listed ports.
bool BrowsersRefusePort(std::uint16_t port) { return std::binary_search(kRefused.begin(), kRefused.end(), port); }

std::string BrowserRefusedPortMessage(std::uint16_t port) {
    return "Port " + std::to_string(port) + " is refused by web browsers (ERR_UNSAFE_PORT): choose another port.";
}

}  // namespace joycon::webgui
