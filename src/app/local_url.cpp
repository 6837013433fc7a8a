/*
 * Joins the loopback host and the decimal port over plain HTTP.
 */
#include "app/local_url.h"

namespace joycon::app {

std::string MakeLocalUrl(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

}  // namespace joycon::app
