#pragma once
// One event of a fake object, with the runtime's semantics: removing a handler does not wait for
// a raise in progress, and an unknown token is ignored. Counts registrations in the records.

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "winrt_fakes/fake_state.h"

namespace joycon::transport::winrt::fake::detail {

template <class Handler>
class EventSource {
public:
    // `state` outlives the source: its owner holds it.
    EventSource(State& state, Event event, Call add) : state_(state), event_(event), add_(add) {}

    HRESULT Add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_INVALIDARG;
        if (const HRESULT failure = state_.FailureOf(add_); FAILED(failure)) return failure;
        static std::atomic<INT64> lastToken{0};
        std::lock_guard lock(mutex_);
        token->value = ++lastToken;
        handlers_.push_back({token->value, ComRef<Handler>(handler)});
        ++state_.records.registrations[Index(event_)];
        return S_OK;
    }

    HRESULT Remove(EventRegistrationToken token) {
        std::lock_guard lock(mutex_);
        if (std::erase_if(handlers_, [&](const Entry& entry) { return entry.token == token.value; }) == 0) {
            ++state_.records.staleRemovals;
        } else {
            --state_.records.registrations[Index(event_)];
        }
        return S_OK;
    }

    bool Empty() const {
        std::lock_guard lock(mutex_);
        return handlers_.empty();
    }

    // Calls every handler registered now, on the caller's thread; returns how many.
    template <class Sender, class Args>
    std::size_t Raise(Sender* sender, Args* args) {
        std::vector<Entry> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = handlers_;
        }
        if (snapshot.empty()) return 0;
        state_.NoteRaised(event_);
        for (const Entry& entry : snapshot) entry.handler->Invoke(sender, args);
        return snapshot.size();
    }

private:
    struct Entry {
        INT64 token;
        ComRef<Handler> handler;
    };

    State& state_;
    const Event event_;
    const Call add_;
    mutable std::mutex mutex_;
    std::vector<Entry> handlers_;
};

}  // namespace joycon::transport::winrt::fake::detail
