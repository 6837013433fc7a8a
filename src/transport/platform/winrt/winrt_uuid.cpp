/*
 * Converts between 16 bytes in text order and a GUID, whose first three fields are integers.
 */
#include "transport/platform/winrt/winrt_uuid.h"

namespace joycon::transport::winrt {

GUID GuidOf(const platform::Uuid& uuid) {
    const auto& b = uuid.bytes;
    GUID guid{};
    // Built by shifts because Windows stores these integers low byte first, and a plain memory
    // copy would reverse them: bytes 00 00 18 0F give Data1 0x0000180F.
    guid.Data1 = (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
                 (static_cast<unsigned long>(b[2]) << 8) | b[3];
    guid.Data2 = static_cast<unsigned short>((b[4] << 8) | b[5]);
    guid.Data3 = static_cast<unsigned short>((b[6] << 8) | b[7]);
    // Data4 is a byte array already in text order, so it is copied unchanged.
    for (int i = 0; i < 8; ++i) guid.Data4[i] = b[8 + i];
    return guid;
}

platform::Uuid UuidOf(const GUID& guid) {
    platform::Uuid uuid;
    auto& b = uuid.bytes;
    b[0] = static_cast<std::uint8_t>(guid.Data1 >> 24);
    b[1] = static_cast<std::uint8_t>(guid.Data1 >> 16);
    b[2] = static_cast<std::uint8_t>(guid.Data1 >> 8);
    b[3] = static_cast<std::uint8_t>(guid.Data1);
    b[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    b[5] = static_cast<std::uint8_t>(guid.Data2);
    b[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    b[7] = static_cast<std::uint8_t>(guid.Data3);
    for (int i = 0; i < 8; ++i) b[8 + i] = guid.Data4[i];
    return uuid;
}

}  // namespace joycon::transport::winrt
