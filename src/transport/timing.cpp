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

std::uint64_t Timing::MonotonicNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t Timing::TickMs() { return MonotonicNanoseconds() / 1000000u; }

}  // namespace joycon::transport
