/*
 * Turns gamepad button and axis codes into their Linux names for messages, through two separate
 * switches. They keep no state and return string literals, so the caller has nothing to free.
 */
#include "output/gamepad_codes.h"

namespace joycon::webgui::pad {

const char* KeyName(std::uint16_t code) {
    switch (code) {
        case kBtnSouth: return "BTN_SOUTH";
        case kBtnEast: return "BTN_EAST";
        case kBtnNorth: return "BTN_NORTH";
        case kBtnWest: return "BTN_WEST";
        case kBtnZ: return "BTN_Z";
        case kBtnTL: return "BTN_TL";
        case kBtnTR: return "BTN_TR";
        case kBtnTL2: return "BTN_TL2";
        case kBtnTR2: return "BTN_TR2";
        case kBtnSelect: return "BTN_SELECT";
        case kBtnStart: return "BTN_START";
        case kBtnMode: return "BTN_MODE";
        case kBtnThumbL: return "BTN_THUMBL";
        case kBtnThumbR: return "BTN_THUMBR";
        case kBtnTriggerHappy1: return "BTN_TRIGGER_HAPPY1";
        // The header names just the first code of this run, and the next four follow it directly:
        // 0x2c0 + 1 = 0x2c1 gives BTN_TRIGGER_HAPPY2.
        case kBtnTriggerHappy1 + 1: return "BTN_TRIGGER_HAPPY2";
        case kBtnTriggerHappy1 + 2: return "BTN_TRIGGER_HAPPY3";
        case kBtnTriggerHappy1 + 3: return "BTN_TRIGGER_HAPPY4";
        case kBtnTriggerHappy1 + 4: return "BTN_TRIGGER_HAPPY5";
        default: return "?";
    }
}

// Axes and keys are numbered separately, so the caller must pick the function by event type: 0x130
// is BTN_SOUTH to KeyName but "?" here.
const char* AbsName(std::uint16_t code) {
    switch (code) {
        case kAbsX: return "ABS_X";
        case kAbsY: return "ABS_Y";
        case kAbsZ: return "ABS_Z";
        case kAbsRX: return "ABS_RX";
        case kAbsRY: return "ABS_RY";
        case kAbsRZ: return "ABS_RZ";
        case kAbsHat0X: return "ABS_HAT0X";
        case kAbsHat0Y: return "ABS_HAT0Y";
        default: return "?";
    }
}

}  // namespace joycon::webgui::pad
