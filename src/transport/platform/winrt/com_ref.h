#pragma once
// A counted reference to a COM / Windows Runtime ABI object.

#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace joycon::transport::winrt {

template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(std::nullptr_t) {}
    ComRef(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComRef(const ComRef& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComRef& operator=(ComRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComRef() {
        if (p_) p_->Release();
    }

    // Takes over a reference the caller owns (an [out] parameter's).
    static ComRef Attach(T* p) {
        ComRef r;
        r.p_ = p;
        return r;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an [out] parameter: releases what is held first.
    T** put() {
        *this = nullptr;
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(p_, nullptr); }

    // Null when the object does not implement U.
    template <class U>
    ComRef<U> As() const {
        ComRef<U> r;
        if (p_) p_->QueryInterface(__uuidof(U), r.put_void());
        return r;
    }

private:
    T* p_ = nullptr;
};

}  // namespace joycon::transport::winrt
