/*
 * Copies bytes between vectors and runtime buffers in one block each way. Both directions reach
 * the buffer's memory through one helper that turns a missing interface, a failed call or a null
 * pointer into an error naming the action.
 */
#include "transport/platform/winrt/winrt_buffers.h"

#include <cstring>

#include "transport/platform/winrt/winrt_errors.h"

namespace joycon::transport::winrt {
namespace {

// The pointer is borrowed from the buffer, so it may be used only while the caller keeps that
// buffer alive.
BYTE* Memory(streams::IBuffer* buffer, const char* action) {
    const auto access = ComRef<streams::IBuffer>(buffer).As<IBufferByteAccess>();
    if (!access) Fail(E_NOINTERFACE, action);
    BYTE* data = nullptr;
    Check(access->Buffer(&data), action);
    if (!data) Fail(E_POINTER, action);
    return data;
}

}  // namespace

std::vector<std::uint8_t> BufferBytes(streams::IBuffer* buffer) {
    constexpr const char* kAction = "Reading a received value";
    if (!buffer) return {};
    UINT32 length = 0;
    Check(buffer->get_Length(&length), kAction);
    // Leaves before Memory is asked, since Memory treats a null data pointer as a failure and an
    // empty value is not one.
    if (length == 0) return {};
    const BYTE* data = Memory(buffer, kAction);
    return std::vector<std::uint8_t>(data, data + length);
}

ComRef<streams::IBuffer> MakeBuffer(streams::IBufferFactory& factory, const std::vector<std::uint8_t>& bytes) {
    constexpr const char* kAction = "Making a buffer to write";
    ComRef<streams::IBuffer> buffer;
    Check(factory.Create(static_cast<UINT32>(bytes.size()), buffer.put()), kAction);
    if (!buffer) Fail(E_POINTER, kAction);
    if (!bytes.empty()) std::memcpy(Memory(buffer.get(), kAction), bytes.data(), bytes.size());
    // Create sets the capacity only and a new buffer's length is 0; without this the copied bytes
    // would not count as content.
    Check(buffer->put_Length(static_cast<UINT32>(bytes.size())), kAction);
    return buffer;
}

}  // namespace joycon::transport::winrt
