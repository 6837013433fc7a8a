/*
 * Runs a thread that repeats Cycle until Stop is called or the grace runs out. Other threads hand
 * over a new pid or the stop flag through atomics and then call Wake; the deadline and the
 * remembered pid belong to the cycle alone.
 */
#include "app/parent_watcher.h"

#include <algorithm>
#include <utility>

namespace joycon::app {

ParentWatcher::ParentWatcher(std::uint32_t pid, std::unique_ptr<IProcessWatch> os,
                             std::function<void()> onParentGone, ParentWatchTiming timing)
    : watchedPid_(pid), os_(std::move(os)), onParentGone_(std::move(onParentGone)), timing_(std::move(timing)) {}

ParentWatcher::~ParentWatcher() { Stop(); }

void ParentWatcher::Start() {
    if (thread_.joinable()) return;
    stopping_.store(false);
    thread_ = std::thread([this] { Run(); });
}

void ParentWatcher::Stop() {
    // Set before Wake, so that the woken thread finds the flag already true.
    stopping_.store(true);
    os_->Wake();
    if (thread_.joinable()) thread_.join();
}

void ParentWatcher::Watch(std::uint32_t pid) {
    watchedPid_.store(pid);
    os_->Wake();
}

void ParentWatcher::StartGrace() {
    deadlineSet_ = true;
    deadline_ = timing_.now() + timing_.grace;
}

bool ParentWatcher::Cycle() {
    const std::uint32_t pid = watchedPid_.load();
    if (pid != rememberedPid_) {
        os_->Close();
        deadlineSet_ = false;
        if (pid != 0 && !os_->Open(pid)) StartGrace();
        // Remembered even when Open failed; otherwise each cycle would try again and push the
        // deadline back.
        rememberedPid_ = pid;
    }
    using std::chrono::milliseconds;
    std::optional<milliseconds> limit;
    // Rounded up, since 0.4 ms left would become a zero wait and spin; a deadline already passed
    // gives 0.
    if (deadlineSet_) limit = std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline_ - timing_.now()));
    if (os_->Wait(limit)) StartGrace();
    return deadlineSet_ && timing_.now() >= deadline_;
}

void ParentWatcher::Run() {
    while (!stopping_.load()) {
        if (Cycle() && !stopping_.load()) {
            if (onParentGone_) onParentGone_();
            return;
        }
    }
}

}  // namespace joycon::app
