#include "app/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace joycon::app {

void ProcessEnd::SetReleaseOutputs(std::function<void()> release) {
    std::lock_guard lock(mutex_);
    releaseOutputs_ = std::move(release);
}

void ProcessEnd::EndNow(int status) {
    mutex_.lock();  // never released: the process ends under it
    if (releaseOutputs_) releaseOutputs_();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Not std::exit: other threads are still running, and static destructors must not run
    // under them.
    std::_Exit(status);
}

}  // namespace joycon::app
