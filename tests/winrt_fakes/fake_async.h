#pragma once
// IAsyncOperation<T> as the runtime behaves: Completed runs once, at once inside put_Completed
// when the operation has already ended; Cancel ends a running one as Canceled; GetResults answers
// only after success. How each operation ends (soon on a thread of the fake, already, held, or
// with an error) is the world's choice.

#include <windows.h>

#include <asyncinfo.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "joycon_bluetooth.h"
#include "transport/platform/ble_platform.h"
#include "winrt_fakes/fake_state.h"

namespace joycon::transport::winrt::fake::detail {

// TLogical names the operation (BluetoothLEDevice*); TAbi is what GetResults hands out
// (IBluetoothLEDevice*, or the enum itself).
template <class TLogical, class TAbi>
class FakeAsync : public ComObject<ABI::Windows::Foundation::IAsyncOperation<TLogical>, ::IAsyncInfo> {
public:
    using Operation = ABI::Windows::Foundation::IAsyncOperation<TLogical>;
    using Handler = ABI::Windows::Foundation::IAsyncOperationCompletedHandler<TLogical>;
    using Result = std::conditional_t<std::is_pointer_v<TAbi>, ComRef<std::remove_pointer_t<TAbi>>, TAbi>;
    struct Outcome {
        HRESULT error = S_OK;
        Result result{};
    };
    using Producer = std::function<Outcome()>;

    FakeAsync(std::shared_ptr<State> state, Producer produce) : state_(std::move(state)), produce_(std::move(produce)) {}

    // A failing simulator call ends the operation with its code.
    static Outcome Run(const Producer& produce) {
        try {
            return produce();
        } catch (const platform::PlatformError& e) {
            return {e.Code() < 0 ? static_cast<HRESULT>(e.Code()) : E_FAIL, {}};
        } catch (...) {
            return {E_FAIL, {}};
        }
    }

    // Ends the operation with the producer's outcome, or as Canceled; only the first call counts.
    void Finish(bool cancel) {
        Producer produce;
        {
            std::lock_guard lock(mutex_);
            if (status_ != Started || finishing_) return;
            finishing_ = true;
            produce = std::move(produce_);
        }
        Outcome outcome = cancel ? Outcome{} : Run(produce);
        produce = nullptr;
        ComRef<Handler> handler;
        AsyncStatus status;
        {
            std::lock_guard lock(mutex_);
            if (status_ != Started) return;  // canceled meanwhile
            status_ = cancel ? Canceled : FAILED(outcome.error) ? Error : Completed;
            error_ = outcome.error;
            result_ = std::move(outcome.result);
            handler = std::exchange(handler_, nullptr);
            status = status_;
        }
        if (handler) Complete(handler, status);
    }

    // IAsyncOperation<T>
    HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
        if (!handler) return E_INVALIDARG;
        AsyncStatus status;
        {
            std::lock_guard lock(mutex_);
            if (handlerGiven_) return kIllegalDelegateAssignment;
            handlerGiven_ = true;
            if (status_ == Started) {
                handler_ = handler;
                return S_OK;
            }
            status = status_;
        }
        Complete(ComRef<Handler>(handler), status);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(Handler** handler) override {
        if (!handler) return E_POINTER;
        std::lock_guard lock(mutex_);
        *handler = ComRef<Handler>(handler_).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResults(TAbi* results) override {
        if (!results) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (closed_) return kIllegalMethodCall;
        if (status_ == Error) return error_;
        if (status_ != Completed) return kIllegalMethodCall;
        if constexpr (std::is_pointer_v<TAbi>) {
            *results = Result(result_).detach();
        } else {
            *results = result_;
        }
        return S_OK;
    }

    // IAsyncInfo
    HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
        if (!id) return E_POINTER;
        *id = id_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
        if (!status) return E_POINTER;
        std::lock_guard lock(mutex_);
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
        if (!code) return E_POINTER;
        std::lock_guard lock(mutex_);
        *code = status_ == Error ? error_ : status_ == Canceled ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : S_OK;
        return S_OK;
    }
    // Completed still runs, with Canceled, on a thread of the fake.
    HRESULT STDMETHODCALLTYPE Cancel() override {
        ComRef<Handler> handler;
        {
            std::lock_guard lock(mutex_);
            if (status_ != Started) return S_OK;
            status_ = Canceled;
            handler = std::exchange(handler_, nullptr);
        }
        ++state_->records.operationsCanceled;
        if (handler) {
            state_->RunSoon([self = ComRef<FakeAsync>(this), handler] { self->Complete(handler, Canceled); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        std::lock_guard lock(mutex_);
        if (status_ == Started) return kIllegalStateChange;
        closed_ = true;
        result_ = Result{};
        return S_OK;
    }

private:
    static UINT32 NextId() {
        static std::atomic<UINT32> last{0};
        return ++last;
    }

    void Complete(const ComRef<Handler>& handler, AsyncStatus status) {
        state_->records.completionThread = GetCurrentThreadId();
        handler->Invoke(static_cast<Operation*>(this), status);
    }

    const std::shared_ptr<State> state_;
    const UINT32 id_ = NextId();
    std::mutex mutex_;
    Producer produce_;
    AsyncStatus status_ = Started;
    bool finishing_ = false;
    bool handlerGiven_ = false;
    bool closed_ = false;
    HRESULT error_ = S_OK;
    Result result_{};
    ComRef<Handler> handler_;  // dropped once called: a handler holding the operation makes no cycle
};

// Hands out an operation of kind `op` ending with `produce`'s outcome, the way the world says.
// `eager` runs `produce` now, so that operations of that kind keep the order they were asked in.
template <class TLogical, class TAbi>
HRESULT StartOperation(const std::shared_ptr<State>& state, Op op, typename FakeAsync<TLogical, TAbi>::Producer produce,
                       ABI::Windows::Foundation::IAsyncOperation<TLogical>** out, bool eager = false) {
    using Async = FakeAsync<TLogical, TAbi>;
    if (!out) return E_POINTER;
    if (const HRESULT failure = state->FailureOf(op); FAILED(failure)) {
        produce = [failure] { return typename Async::Outcome{failure, {}}; };
    } else if (eager) {
        produce = [outcome = Async::Run(produce)] { return outcome; };
    }
    auto operation = MakeCom<Async>(state, std::move(produce));
    if (state->IsHeld(op)) {
        state->Park([operation](bool cancel) { operation->Finish(cancel); });
    } else if (state->knobs.completion == Completion::AlreadyDone) {
        operation->Finish(false);
    } else {
        state->RunSoon([operation] { operation->Finish(false); });
    }
    *out = static_cast<typename Async::Operation*>(operation.detach());
    return S_OK;
}

}  // namespace joycon::transport::winrt::fake::detail
