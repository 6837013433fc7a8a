/*
 * Hands the outcome of a pairing from the thread that reports it to the caller blocked in Wait.
 * Begin clears the side's record, Succeeded or Failed fills it, and Wait reads it, all under one
 * mutex. An outcome that arrives before Wait is not lost, because done stays set until the next
 * Begin.
 */
#include "mapping/pair_waiters.h"

namespace joycon::webgui {

void PairWaiters::Begin(transport::JoyConSide side) {
    std::lock_guard lock(mutex_);
    waiters_[transport::SideIndex(side)] = Waiter{};
}

void PairWaiters::Succeeded(transport::JoyConSide side, const std::string& saveWarning) {
    {
        std::lock_guard lock(mutex_);
        Waiter& waiter = waiters_[transport::SideIndex(side)];
        waiter.done = true;
        waiter.succeeded = true;
        waiter.saveWarning = saveWarning;
    }
    // Both sides share this signal, so every waiter is woken and checks its own record.
    signal_.notify_all();
}

void PairWaiters::Failed(transport::JoyConSide side, const std::string& error) {
    {
        std::lock_guard lock(mutex_);
        Waiter& waiter = waiters_[transport::SideIndex(side)];
        waiter.done = true;
        waiter.succeeded = false;
        waiter.error = error;
    }
    signal_.notify_all();
}

bool PairWaiters::Wait(transport::JoyConSide side, std::chrono::milliseconds timeout, std::string& error,
                       std::string* saveWarning) {
    std::unique_lock lock(mutex_);
    // A reference, because the record is filled in while the wait has released the mutex.
    const Waiter& waiter = waiters_[transport::SideIndex(side)];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!signal_.wait_until(lock, deadline, [&] { return waiter.done; })) {
        // On a timeout or failure saveWarning is left untouched.
        error = "Pairing timed out.";
        return false;
    }
    if (waiter.succeeded) {
        error.clear();
        if (saveWarning) *saveWarning = waiter.saveWarning;
        return true;
    }
    error = waiter.error.empty() ? "Pairing failed." : waiter.error;
    return false;
}

}  // namespace joycon::webgui
