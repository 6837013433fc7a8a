#pragma once
// Bytes in and out of Windows Runtime buffers, through their memory (IBufferByteAccess) rather
// than a DataReader / DataWriter per report.

#include <cstdint>
#include <vector>

#include "transport/platform/winrt/com_ref.h"
#include "transport/platform/winrt/winrt_abi.h"

namespace joycon::transport::winrt {

// All of the buffer's bytes; none for a null or empty buffer. Throws PlatformError.
std::vector<std::uint8_t> BufferBytes(streams::IBuffer* buffer);

// A buffer holding exactly `bytes`, made by the Buffer class's factory. Throws PlatformError.
ComRef<streams::IBuffer> MakeBuffer(streams::IBufferFactory& factory, const std::vector<std::uint8_t>& bytes);

}  // namespace joycon::transport::winrt
