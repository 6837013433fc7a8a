/*
 * Recognises controllers from manufacturer data and builds matching data for a product id. Both
 * directions share the signature and the byte positions, so they must change together.
 */
#include "transport/controller_advertisement.h"

namespace joycon::transport {

namespace {
constexpr std::uint8_t kSignature[4] = {0x01, 0x00, 0x03, 0x7E};
// The product id's high byte sits at index 6, so seven bytes are the least that can be read.
constexpr std::size_t kMinimumDataSize = 7;
}  // namespace

ControllerType ControllerTypeFromProductId(std::uint16_t productId) {
    switch (productId) {
        case 0x2067:
        case 0x2071: return ControllerType::JoyConLeft;
        case 0x2066:
        case 0x2070: return ControllerType::JoyConRight;
        default: return ControllerType::Unknown;
    }
}

std::optional<AdvertisedController> RecognizeAdvertisement(const platform::Advertisement& advertisement) {
    for (const auto& section : advertisement.manufacturerData) {
        const auto& data = section.data;
        if (section.companyId != kNintendoCompanyId || data.size() < kMinimumDataSize) continue;
        if (data[0] != kSignature[0] || data[1] != kSignature[1] || data[2] != kSignature[2] || data[3] != kSignature[3])
            continue;
        // The product id is little-endian: bytes 0x67, 0x20 give 0x2067.
        const auto productId = static_cast<std::uint16_t>(data[5] | data[6] << 8);
        const ControllerType type = ControllerTypeFromProductId(productId);
        // An unknown product only skips this section; a later one may still match.
        if (type == ControllerType::Unknown) continue;
        return AdvertisedController{advertisement.address, type,
                                    type == ControllerType::JoyConRight ? JoyConSide::Right : JoyConSide::Left};
    }
    return std::nullopt;
}

// Byte 4 is written here, but RecognizeAdvertisement does not check it.
std::vector<std::uint8_t> ControllerManufacturerData(std::uint16_t productId) {
    return {kSignature[0], kSignature[1], kSignature[2], kSignature[3], 0x01, static_cast<std::uint8_t>(productId & 0xFF),
            static_cast<std::uint8_t>(productId >> 8)};
}

}  // namespace joycon::transport
