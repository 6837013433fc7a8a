#pragma once
// Awaiting a Windows Runtime asynchronous operation on the calling thread. The completion handler
// only records the outcome: it runs on a runtime thread, or inside put_Completed when the
// operation has already finished, and must block neither.

#include <memory>
#include <string>

#include "transport/platform/ble_platform.h"
#include "transport/platform/winrt/call_gate.h"
#include "transport/platform/winrt/com_object.h"
#include "transport/platform/winrt/winrt_abi.h"
#include "transport/platform/winrt/winrt_errors.h"

namespace joycon::transport::winrt {

// The call was cut short by a closed gate.
inline constexpr HRESULT kCallInterrupted = HRESULT_FROM_WIN32(ERROR_CANCELLED);

template <class TLogical>
class CompletionWaiter : public ComObject<wf::IAsyncOperationCompletedHandler<TLogical>> {
public:
    explicit CompletionWaiter(std::shared_ptr<CallGate> gate) : gate_(std::move(gate)) {}
    HRESULT STDMETHODCALLTYPE Invoke(wf::IAsyncOperation<TLogical>*, AsyncStatus status) override {
        gate_->Signal([&] {
            status_ = status;
            done_ = true;
        });
        return S_OK;
    }
    // Under the gate's lock.
    bool Done() const { return done_; }
    AsyncStatus Status() const { return status_; }

private:
    std::shared_ptr<CallGate> gate_;  // the gate outlives a completion that comes after an interrupt
    bool done_ = false;
    AsyncStatus status_ = Started;
};

// Waits for `operation` and returns its result (an ABI value; for an interface, one reference the
// caller owns). A failed, cancelled or interrupted operation throws PlatformError naming `action`.
template <class TLogical, class TAbi>
TAbi Await(wf::IAsyncOperation<TLogical>* operation, const std::shared_ptr<CallGate>& gate, const std::string& action) {
    if (!operation) Fail(E_POINTER, action);
    const auto waiter = MakeCom<CompletionWaiter<TLogical>>(gate);
    Check(operation->put_Completed(waiter.get()), action.c_str());
    AsyncStatus status = Started;
    const bool completed = gate->Wait([&] { return waiter->Done(); });
    const auto info = ComRef<wf::IAsyncOperation<TLogical>>(operation).template As<::IAsyncInfo>();
    if (!completed) {
        if (info) info->Cancel();
        throw platform::PlatformError(kCallInterrupted,
                                      action + " failed: the call was cut short because the program is stopping.");
    }
    gate->Signal([&] { status = waiter->Status(); });
    if (status != Completed) {
        HRESULT code = status == Canceled ? kCallInterrupted : E_FAIL;
        if (status == Error && info) {
            HRESULT reported = S_OK;
            if (SUCCEEDED(info->get_ErrorCode(&reported)) && FAILED(reported)) code = reported;
        }
        Fail(code, action);
    }
    TAbi result{};
    Check(operation->GetResults(&result), action.c_str());
    return result;
}

// Awaits an operation that yields an interface, as a reference that releases itself.
template <class TLogical, class TAbiInterface>
ComRef<TAbiInterface> AwaitObject(wf::IAsyncOperation<TLogical>* operation, const std::shared_ptr<CallGate>& gate,
                                  const std::string& action) {
    return ComRef<TAbiInterface>::Attach(Await<TLogical, TAbiInterface*>(operation, gate, action));
}

}  // namespace joycon::transport::winrt
