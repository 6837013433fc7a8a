#include "app/parent_watcher.h"

#include <utility>

namespace joycon::app {

ParentWatcher::ParentWatcher(const std::atomic<std::uint32_t>& watchedPid,
                             std::unique_ptr<IProcessWatch> os, std::function<void()> onParentGone,
                             ParentWatchTiming timing)
    : watchedPid_(watchedPid),
      os_(std::move(os)),
      onParentGone_(std::move(onParentGone)),
      timing_(std::move(timing)) {}

ParentWatcher::~ParentWatcher() { Stop(); }

void ParentWatcher::Start() {
    if (thread_.joinable()) return;
    stopping_.store(false);
    thread_ = std::thread([this] { Run(); });
}

void ParentWatcher::Stop() {
    stopping_.store(true);
    os_->Wake();
    if (thread_.joinable()) thread_.join();
}

bool ParentWatcher::Cycle() {
    const std::uint32_t pid = watchedPid_.load();
    if (pid != rememberedPid_) {
        os_->Close();
        deadlineSet_ = false;
        if (pid != 0 && !os_->Open(pid)) {
            deadlineSet_ = true;
            deadline_ = timing_.now() + timing_.grace;
        }
    }
    if (os_->IsOpen()) {
        if (os_->Wait(timing_.poll)) {
            os_->Close();
            deadlineSet_ = true;
            deadline_ = timing_.now() + timing_.grace;
        }
    } else {
        os_->Wait(timing_.poll);
    }
    rememberedPid_ = pid;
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
