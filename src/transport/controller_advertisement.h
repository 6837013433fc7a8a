#pragma once
// Recognising a Joy-Con 2 by its advertisement's manufacturer data.

#include <cstdint>
#include <optional>

#include "transport/controller_events.h"
#include "transport/platform/ble_platform.h"

namespace joycon::transport {

inline constexpr std::uint16_t kNintendoCompanyId = 0x0553;
inline constexpr std::uint16_t kProductIdLeft = 0x2067;
inline constexpr std::uint16_t kProductIdRight = 0x2066;

ControllerType ControllerTypeFromProductId(std::uint16_t productId);

struct AdvertisedController {
    std::uint64_t address = 0;
    ControllerType type = ControllerType::Unknown;
    JoyConSide side = JoyConSide::Left;
};

// The first manufacturer section that names a known controller decides; empty when none does.
std::optional<AdvertisedController> RecognizeAdvertisement(const platform::Advertisement& advertisement);

// Manufacturer data (company id excluded) a controller with this product id advertises.
std::vector<std::uint8_t> ControllerManufacturerData(std::uint16_t productId);

}  // namespace joycon::transport
