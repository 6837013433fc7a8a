#pragma once
// COM groundwork of the fakes: objects that the simulator's threads reach without keeping them
// alive, runtime error codes mingw lacks, and conversions the fakes share.

#include <windows.h>
#include <winstring.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "transport/platform/uuid.h"
#include "transport/platform/winrt/com_object.h"
#include "transport/platform/winrt/com_ref.h"

namespace joycon::transport::winrt::fake::detail {

inline constexpr HRESULT kBounds = static_cast<HRESULT>(0x8000000BL);              // E_BOUNDS
inline constexpr HRESULT kIllegalStateChange = static_cast<HRESULT>(0x8000000DL);  // E_ILLEGAL_STATE_CHANGE
inline constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000EL);   // E_ILLEGAL_METHOD_CALL
inline constexpr HRESULT kClosed = static_cast<HRESULT>(0x80000013L);              // RO_E_CLOSED
inline constexpr HRESULT kIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018L);

using RefCount = std::atomic<ULONG>;

// A ComObject whose count lives apart from it, so that a WeakCom can tell a live object from one
// whose last reference is gone: an event from a simulator thread must not revive it.
template <class... I>
class Reachable : public ComObject<I...> {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++*refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --*refs_;
        if (left == 0) delete this;
        return left;
    }
    const std::shared_ptr<RefCount>& Count() const { return refs_; }

private:
    const std::shared_ptr<RefCount> refs_ = std::make_shared<RefCount>(1);
};

// A reference to a Reachable object that does not keep it alive.
template <class T>
class WeakCom {
public:
    WeakCom() = default;
    explicit WeakCom(T* object) : object_(object), refs_(object->Count()) {}

    // Null once the last reference is gone; the count never rises from zero again.
    ComRef<T> Lock() const {
        if (!refs_) return nullptr;
        ULONG count = refs_->load();
        do {
            if (count == 0) return nullptr;
        } while (!refs_->compare_exchange_weak(count, count + 1));
        return ComRef<T>::Attach(object_);
    }
    bool Expired() const { return !refs_ || refs_->load() == 0; }

private:
    T* object_ = nullptr;
    std::shared_ptr<RefCount> refs_;
};

// Hands a new fake out as one of its interfaces.
template <class I, class T>
ComRef<I> AsInterface(ComRef<T> object) {
    return ComRef<I>::Attach(static_cast<I*>(object.detach()));
}

// Windows reads the text form's first three groups as numbers; the bytes keep text order.
inline GUID ToGuid(const platform::Uuid& uuid) {
    const auto& b = uuid.bytes;
    GUID guid{};
    guid.Data1 = static_cast<ULONG>(b[0]) << 24 | static_cast<ULONG>(b[1]) << 16 | static_cast<ULONG>(b[2]) << 8 | b[3];
    guid.Data2 = static_cast<USHORT>(b[4] << 8 | b[5]);
    guid.Data3 = static_cast<USHORT>(b[6] << 8 | b[7]);
    std::copy(b.begin() + 8, b.end(), guid.Data4);
    return guid;
}

inline HRESULT MakeHString(const std::string& utf8, HSTRING* out) {
    if (!out) return E_POINTER;
    std::wstring wide;
    if (!utf8.empty()) {
        const int size = static_cast<int>(utf8.size());
        wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)));
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
    }
    return WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), out);
}

// A Windows DateTime: 100 ns ticks since 1601.
inline INT64 Now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<INT64>(static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

}  // namespace joycon::transport::winrt::fake::detail
