// Buffers with IBufferByteAccess, as Windows.Storage.Streams.Buffer has them.

#include "winrt_fakes/fake_buffer.h"

#include <algorithm>

namespace joycon::transport::winrt::fake::detail {

namespace {

using ABI::Windows::Storage::Streams::IBuffer;
using ABI::Windows::Storage::Streams::IBufferFactory;

// Capacity is fixed at construction and length moves within it. A buffer made from a capacity
// starts with length 0, so whoever fills it through Buffer() must then call put_Length for the
// bytes to count.
class FakeBuffer : public ComObject<IBuffer, IBufferByteAccess> {
public:
    // One byte more than asked: Buffer() is never null, even for an empty buffer.
    explicit FakeBuffer(UINT32 capacity) : storage_(capacity + std::size_t{1}), capacity_(capacity) {}
    // Three bytes give capacity 3, length 3 and four bytes of storage, the last one staying zero.
    explicit FakeBuffer(const std::vector<std::uint8_t>& bytes) : FakeBuffer(static_cast<UINT32>(bytes.size())) {
        std::copy(bytes.begin(), bytes.end(), storage_.begin());
        length_ = capacity_;
    }

    HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) override {
        if (!value) return E_POINTER;
        *value = capacity_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) override {
        if (!value) return E_POINTER;
        *value = length_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) override {
        // With capacity 20, a length of 20 is accepted; 21 is refused and the old length stays.
        if (value > capacity_) return E_INVALIDARG;
        length_ = value;
        return S_OK;
    }
    // The pointer leads straight into storage_, which is never resized, so it stays valid as long
    // as the buffer object lives.
    HRESULT STDMETHODCALLTYPE Buffer(BYTE** value) override {
        if (!value) return E_POINTER;
        *value = storage_.data();
        return S_OK;
    }

private:
    std::vector<std::uint8_t> storage_;
    const UINT32 capacity_;
    // Atomic covers the length alone; the bytes in storage_ have no lock.
    std::atomic<UINT32> length_{0};
};

class FakeBufferFactory : public ComObject<IBufferFactory> {
public:
    explicit FakeBufferFactory(std::shared_ptr<State> state) : state_(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE Create(UINT32 capacity, IBuffer** value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        // Tested after the out pointer is cleared, so a caller sees null whenever creation fails.
        if (const HRESULT failure = state_->FailureOf(Call::CreateBuffer); FAILED(failure)) return failure;
        *value = AsInterface<IBuffer>(MakeCom<FakeBuffer>(capacity)).detach();
        return S_OK;
    }

private:
    const std::shared_ptr<State> state_;
};

}  // namespace

ComRef<IBuffer> MakeBuffer(const std::vector<std::uint8_t>& bytes) {
    return AsInterface<IBuffer>(MakeCom<FakeBuffer>(bytes));
}

// Uses interfaces only, so it reads buffers of other classes too. On every failure return, bytes
// keeps its old content.
HRESULT ReadBuffer(IBuffer* buffer, std::vector<std::uint8_t>& bytes) {
    if (!buffer) return E_INVALIDARG;
    UINT32 length = 0;
    if (const HRESULT hr = buffer->get_Length(&length); FAILED(hr)) return hr;
    const auto access = ComRef<IBuffer>(buffer).As<IBufferByteAccess>();
    if (!access) return E_NOINTERFACE;
    BYTE* data = nullptr;
    if (const HRESULT hr = access->Buffer(&data); FAILED(hr)) return hr;
    // A null pointer is accepted for length 0: the range is then empty and assign just clears
    // bytes.
    if (length > 0 && !data) return E_POINTER;
    // Copies the data, so the result does not depend on the buffer staying alive.
    bytes.assign(data, data + length);
    return S_OK;
}

ComRef<IInspectable> MakeBufferFactory(std::shared_ptr<State> state) {
    return AsInterface<IInspectable>(AsInterface<IBufferFactory>(MakeCom<FakeBufferFactory>(std::move(state))));
}

}  // namespace joycon::transport::winrt::fake::detail
