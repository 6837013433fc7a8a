#pragma once
// Handlers registered with a backend, called on its threads. Remove waits until no other
// thread is inside Invoke, so that once it returns the handler cannot be running any more; a
// handler may remove itself (or others) without waiting on itself.

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/platform/ble_platform.h"

namespace joycon::transport::platform {

template <typename... Args>
class SubscriberList {
public:
    using Handler = std::function<void(Args...)>;

    Token Add(Handler handler, std::uint64_t session = 0) {
        std::lock_guard lock(mutex_);
        const Token token = ++lastToken_;
        entries_.push_back(Entry{token, session, std::make_shared<Handler>(std::move(handler))});
        return token;
    }

    void Remove(Token token) {
        std::unique_lock lock(mutex_);
        std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
        const auto self = std::this_thread::get_id();
        idle_.wait(lock, [&] {
            return std::all_of(invokers_.begin(), invokers_.end(), [&](std::thread::id id) { return id == self; });
        });
    }

    // Calls every handler registered for this session (all of them when session is 0).
    void Invoke(std::uint64_t session, Args... args) {
        std::vector<Entry> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = entries_;
            invokers_.push_back(std::this_thread::get_id());
        }
        for (const Entry& entry : snapshot) {
            if (session != 0 && entry.session != session) continue;
            if (!StillRegistered(entry.token)) continue;
            (*entry.handler)(args...);
        }
        {
            std::lock_guard lock(mutex_);
            invokers_.erase(std::find(invokers_.begin(), invokers_.end(), std::this_thread::get_id()));
        }
        idle_.notify_all();
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        Token token;
        std::uint64_t session;
        std::shared_ptr<Handler> handler;
    };

    bool StillRegistered(Token token) const {
        std::lock_guard lock(mutex_);
        return std::any_of(entries_.begin(), entries_.end(), [token](const Entry& e) { return e.token == token; });
    }

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Entry> entries_;
    std::vector<std::thread::id> invokers_;
    Token lastToken_ = 0;
};

}  // namespace joycon::transport::platform
