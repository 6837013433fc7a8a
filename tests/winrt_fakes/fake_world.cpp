// The world's shared state, the FakeWorld the test holds, and the factory function.

#include <future>
#include <string_view>

#include "winrt_fakes/fake_adapter.h"
#include "winrt_fakes/fake_buffer.h"
#include "winrt_fakes/fake_device.h"
#include "winrt_fakes/fake_state.h"
#include "winrt_fakes/fake_watcher.h"
#include "winrt_fakes/fake_winrt.h"

namespace joycon::transport::winrt::fake {

namespace detail {

// Runs the job inline on the calling thread when the scheduler refuses it, so work is not lost.
// Post gets the job as an lvalue, which leaves it usable for that fallback.
void State::RunSoon(std::function<void()> job) {
    if (!scheduler_.Post(job)) job();
}

void State::RunAndWait(std::function<void()> job) {
    // Shared ownership keeps the lambda copyable, which std::function requires and a captured
    // std::promise would prevent.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    RunSoon([job = std::move(job), done] {
        job();
        done->set_value();
    });
    // If Post refused the job, it has already run inline and the future is ready, so this returns
    // at once.
    finished.wait();
}

void State::Park(std::function<void(bool)> finish) {
    std::lock_guard lock(mutex_);
    parked_.push_back(std::move(finish));
}

// Hands each parked callback to RunSoon with the cancel flag: ReleaseHeld passes false, ShutDown
// passes true.
void State::Unpark(bool cancel) {
    std::vector<std::function<void(bool)>> parked;
    {
        std::lock_guard lock(mutex_);
        // Emptying the list under the lock but running callbacks outside it matters because
        // RunSoon may run one inline, and that callback could call Park, which locks mutex_ again.
        // Anything parked after the swap waits for the next Unpark.
        parked.swap(parked_);
    }
    for (auto& finish : parked) RunSoon([finish = std::move(finish), cancel] { finish(cancel); });
}

std::size_t State::ParkedCount() const {
    std::lock_guard lock(mutex_);
    return parked_.size();
}

// The knob overrides everything. Otherwise only exceptions are stored, so a class id never passed
// to SetClassRegistered counts as registered, even one Factories cannot make.
bool State::ClassRegistered(const wchar_t* classId) const {
    if (!knobs.classesRegistered) return false;
    std::lock_guard lock(mutex_);
    return !missingClasses_.contains(classId);
}

void State::SetClassRegistered(const wchar_t* classId, bool registered) {
    std::lock_guard lock(mutex_);
    if (registered) {
        missingClasses_.erase(classId);
    } else {
        missingClasses_.insert(classId);
    }
}

void State::ShutDown() {
    // Cancelled callbacks must be handed over before the scheduler is shut down.
    Unpark(true);
    scheduler_.Shutdown();
}

}  // namespace detail

FakeWorld::FakeWorld(std::shared_ptr<sim::SimPlatform> sim)
    : state_(std::make_shared<detail::State>(std::move(sim))), knobs(state_->knobs), records(state_->records) {}

FakeWorld::~FakeWorld() { state_->ShutDown(); }

sim::SimPlatform& FakeWorld::Sim() const { return *state_->sim; }

bool FakeWorld::RadioOn() const { return state_->radioOn; }

void FakeWorld::FailCall(Call call, HRESULT error) { state_->SetFailure(call, error); }

void FakeWorld::FailAsync(Op op, HRESULT error) { state_->SetFailure(op, error); }

void FakeWorld::Hold(Op op, bool held) { state_->SetHeld(op, held); }

void FakeWorld::ReleaseHeld() { state_->Unpark(false); }

std::size_t FakeWorld::HeldCount() const { return state_->ParkedCount(); }

void FakeWorld::SetClassRegistered(const wchar_t* classId, bool registered) {
    state_->SetClassRegistered(classId, registered);
}

FactorySource Factories(std::shared_ptr<FakeWorld> world) {
    // Captures the state rather than the world, so a factory source can outlive the FakeWorld,
    // whose destructor still shuts that state down.
    return [state = world->state_](const wchar_t* classId, REFIID iid, void** factory) -> HRESULT {
        if (!classId || !factory) return E_POINTER;
        *factory = nullptr;
        if (!state->ClassRegistered(classId)) return REGDB_E_CLASSNOTREG;
        const std::wstring_view name(classId);
        ComRef<IInspectable> object;
        if (name == classes::kAdvertisementWatcher) {
            object = detail::MakeWatcherFactory(state);
        } else if (name == classes::kDevice) {
            object = detail::MakeDeviceStatics(state);
        } else if (name == classes::kAdapter) {
            object = detail::MakeAdapterStatics(state);
        } else if (name == classes::kPreferredConnectionParameters) {
            object = detail::MakeConnectionParametersStatics(state);
        } else if (name == classes::kBuffer) {
            object = detail::MakeBufferFactory(state);
        } else {
            // An unrecognised id passes the ClassRegistered check and ends here, with the same
            // error as a class marked missing.
            return REGDB_E_CLASSNOTREG;
        }
        // The caller receives its own reference through QueryInterface, whose result is returned
        // unchanged if iid is unsupported.
        return object->QueryInterface(iid, factory);
    };
}

}  // namespace joycon::transport::winrt::fake
