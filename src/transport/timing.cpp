/*
 * Routes each pause through the replaceable callback, or really sleeps without one.
 */
#include "transport/timing.h"

#include <thread>

namespace joycon::transport {

void Timing::Sleep(Duration d) const {
    if (sleep) {
        sleep(d);
    } else if (d.count() > 0) {
        std::this_thread::sleep_for(d);
    }
}

}  // namespace joycon::transport
