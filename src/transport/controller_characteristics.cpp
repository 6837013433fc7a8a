/*
 * Holds the controller's characteristic UUIDs and maps a UUID to its role. Each accessor parses
 * its text once, on first use, and hands out a reference that stays valid afterwards. The role
 * lookup compares against these shared values.
 */
#include "transport/controller_characteristics.h"

namespace joycon::transport {
namespace {

// Dereferences the parse result unchecked, so it may be given only well-formed UUID literals.
platform::Uuid Known(const char* text) { return *platform::Uuid::Parse(text); }

}  // namespace

const platform::Uuid& InputReportUuid() {
    static const platform::Uuid uuid = Known("ab7de9be-89fe-49ad-828f-118f09df7fd2");
    return uuid;
}

const platform::Uuid& CommandUuid() {
    static const platform::Uuid uuid = Known("649d4ac9-8eb7-4e6c-af44-1ea54fe5f005");
    return uuid;
}

const platform::Uuid& CommandResponseUuid() {
    static const platform::Uuid uuid = Known("c765a961-d9d8-4d36-a20a-5315b111836a");
    return uuid;
}

const platform::Uuid& CommandResponseSecondUuidA() {
    static const platform::Uuid uuid = Known("63a3810f-aec7-474b-9010-3d52403cb996");
    return uuid;
}

const platform::Uuid& CommandResponseSecondUuidB() {
    static const platform::Uuid uuid = Known("640ca58e-0e88-410c-a7f3-426faf2b690b");
    return uuid;
}

// Two different UUIDs give CommandResponseSecond, so callers cannot tell from the role which one
// matched.
CharacteristicRole RoleOfCharacteristic(const platform::Uuid& uuid) {
    if (uuid == InputReportUuid()) return CharacteristicRole::InputReport;
    if (uuid == CommandUuid()) return CharacteristicRole::Command;
    if (uuid == CommandResponseUuid()) return CharacteristicRole::CommandResponse;
    if (uuid == CommandResponseSecondUuidA() || uuid == CommandResponseSecondUuidB())
        return CharacteristicRole::CommandResponseSecond;
    return CharacteristicRole::None;
}

}  // namespace joycon::transport
