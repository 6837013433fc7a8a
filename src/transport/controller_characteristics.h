#pragma once
// The controller's GATT characteristics, recognised by UUID in any service.

#include "transport/platform/uuid.h"

namespace joycon::transport {

enum class CharacteristicRole { None, InputReport, Command, CommandResponse, CommandResponseSecond };

const platform::Uuid& InputReportUuid();
const platform::Uuid& CommandUuid();
const platform::Uuid& CommandResponseUuid();
// Either of these fills the one second response slot.
const platform::Uuid& CommandResponseSecondUuidA();
const platform::Uuid& CommandResponseSecondUuidB();

CharacteristicRole RoleOfCharacteristic(const platform::Uuid& uuid);

}  // namespace joycon::transport
