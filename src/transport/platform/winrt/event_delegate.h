#pragma once
// A Windows Runtime event handler (TypedEventHandler) that calls a C++ function. Windows calls it
// on its own threads; the function must only copy what it needs and hand it on, never block.

#include <functional>

#include "transport/platform/winrt/com_object.h"
#include "transport/platform/winrt/winrt_abi.h"

namespace joycon::transport::winrt {

// TSender / TArgs as the event declares them (runtime classes), TSenderAbi / TArgsAbi the
// interface pointers Invoke receives.
template <class TSender, class TArgs, class TSenderAbi, class TArgsAbi>
class EventDelegate : public ComObject<wf::ITypedEventHandler<TSender, TArgs>> {
public:
    using Function = std::function<void(TSenderAbi, TArgsAbi)>;
    explicit EventDelegate(Function function) : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(TSenderAbi sender, TArgsAbi args) override {
        try {
            function_(sender, args);
        } catch (...) {
            // An event that cannot be read is dropped; an exception must not cross into Windows.
        }
        return S_OK;
    }

private:
    Function function_;
};

template <class TSender, class TArgs, class TSenderAbi, class TArgsAbi>
ComRef<wf::ITypedEventHandler<TSender, TArgs>> MakeDelegate(std::function<void(TSenderAbi, TArgsAbi)> function) {
    return ComRef<wf::ITypedEventHandler<TSender, TArgs>>::Attach(
        new EventDelegate<TSender, TArgs, TSenderAbi, TArgsAbi>(std::move(function)));
}

}  // namespace joycon::transport::winrt
