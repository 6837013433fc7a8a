#pragma once
// What every fake shares: the simulator, the test's knobs and records, the fake's threads, held
// operations, and registries through which the world reaches live objects. Fakes hold it by
// shared_ptr; it owns no running thread once its FakeWorld is gone.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "winrt_fakes/fake_com.h"
#include "winrt_fakes/fake_scheduler.h"
#include "winrt_fakes/fake_winrt.h"

namespace joycon::transport::winrt::fake::detail {

class FakeWatcher;
class FakeCharacteristic;
class FakeRadio;

template <class E>
constexpr std::size_t Index(E value) {
    return static_cast<std::size_t>(value);
}

// Live objects of one kind, held weakly.
template <class T>
class Registry {
public:
    void Add(T* object) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const WeakCom<T>& entry) { return entry.Expired(); });
        entries_.emplace_back(object);
    }
    std::vector<ComRef<T>> Live() const {
        std::lock_guard lock(mutex_);
        std::vector<ComRef<T>> live;
        for (const WeakCom<T>& entry : entries_) {
            if (auto object = entry.Lock()) live.push_back(std::move(object));
        }
        return live;
    }

private:
    mutable std::mutex mutex_;
    std::vector<WeakCom<T>> entries_;
};

class State {
public:
    explicit State(std::shared_ptr<sim::SimPlatform> simulator) : sim(std::move(simulator)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const std::shared_ptr<sim::SimPlatform> sim;
    WorldKnobs knobs;
    WorldRecords records;
    std::atomic<bool> radioOn{true};
    Registry<FakeWatcher> watchers;
    Registry<FakeCharacteristic> characteristics;
    Registry<FakeRadio> radios;

    HRESULT FailureOf(Call call) const { return callFailures_[Index(call)].load(); }
    HRESULT FailureOf(Op op) const { return asyncFailures_[Index(op)].load(); }
    bool IsHeld(Op op) const { return held_[Index(op)].load(); }
    void SetFailure(Call call, HRESULT error) { callFailures_[Index(call)] = error; }
    void SetFailure(Op op, HRESULT error) { asyncFailures_[Index(op)] = error; }
    void SetHeld(Op op, bool held) { held_[Index(op)] = held; }

    // On a thread of the fake; once the world is gone, here and now (nobody is left to mind).
    void RunSoon(std::function<void()> job);
    // The same, returning once it has run.
    void RunAndWait(std::function<void()> job);

    // Keeps an operation's ending until Unpark.
    void Park(std::function<void(bool canceled)> finish);
    // Every parked operation ends on a thread of the fake: with its outcome, or Canceled.
    void Unpark(bool cancel);
    std::size_t ParkedCount() const;

    bool ClassRegistered(const wchar_t* classId) const;
    void SetClassRegistered(const wchar_t* classId, bool registered);

    void NoteRaised(Event event) { records.raisedOn[Index(event)] = GetCurrentThreadId(); }

    // Held operations end as Canceled, queued jobs run, and every worker is joined.
    void ShutDown();

private:
    std::array<std::atomic<HRESULT>, Index(Call::kCount)> callFailures_{};
    std::array<std::atomic<HRESULT>, Index(Op::kCount)> asyncFailures_{};
    std::array<std::atomic<bool>, Index(Op::kCount)> held_{};
    mutable std::mutex mutex_;
    std::vector<std::function<void(bool)>> parked_;
    std::set<std::wstring> missingClasses_;
    Scheduler scheduler_;  // last: its workers use everything above
};

}  // namespace joycon::transport::winrt::fake::detail
