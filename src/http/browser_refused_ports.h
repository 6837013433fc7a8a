#pragma once
// Ports that web browsers refuse to load pages from (Chromium's and Firefox's blocked lists,
// net::ERR_UNSAFE_PORT): a server there is unreachable from the page.

#include <cstdint>
#include <string>

namespace joycon::webgui {

bool BrowsersRefusePort(std::uint16_t port);

// "Port 10080 is refused by web browsers (ERR_UNSAFE_PORT): choose another port."
std::string BrowserRefusedPortMessage(std::uint16_t port);

}  // namespace joycon::webgui
