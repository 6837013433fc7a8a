#pragma once
// The IUnknown and IInspectable half of an object that implements Windows Runtime ABI interfaces
// (the backend's delegates, the tests' fakes). It answers IAgileObject, as the runtime's own
// delegates do, so Windows may call it from any thread.

#include <inspectable.h>
#include <objidl.h>

#include <atomic>
#include <type_traits>
#include <utility>

#include "transport/platform/winrt/com_ref.h"

namespace joycon::transport::winrt {

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IAgileObject) ||
            (iid == __uuidof(IInspectable) && std::is_base_of_v<IInspectable, First>)) {
            *out = static_cast<First*>(this);
        } else if (!Find<First, Rest...>(iid, out)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // IInspectable's own three; they override only where an interface derives from it.
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) {
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) {
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) {
        *level = BaseTrust;
        return S_OK;
    }

protected:
    virtual ~ComObject() = default;

private:
    template <class I, class... More>
    bool Find(REFIID iid, void** out) {
        if (iid == __uuidof(I)) {
            *out = static_cast<I*>(this);
            return true;
        }
        if constexpr (sizeof...(More) > 0) return Find<More...>(iid, out);
        return false;
    }
    std::atomic<ULONG> refs_{1};
};

// A new ComObject-derived object; the caller owns its one reference.
template <class T, class... Args>
ComRef<T> MakeCom(Args&&... args) {
    return ComRef<T>::Attach(new T(std::forward<Args>(args)...));
}

}  // namespace joycon::transport::winrt
