// What the desktop is told: each kind only when the user wants it, and a low battery once per
// crossing however the level wobbles around the threshold.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/notification_policy.h"

namespace joycon::webgui {
namespace {

using transport::ControllerEvent;
using transport::ControllerEventType;
using transport::JoyConSide;

// Fills in every text whatever the type, so the expected notifications show which ones the policy
// uses: the device name when connected, the message when pairing failed, neither when
// disconnected.
ControllerEvent Event(ControllerEventType type, bool linkLost = false) {
    ControllerEvent event;
    event.type = type;
    event.side = JoyConSide::Right;
    event.deviceName = "Joy-Con 2 (R)";
    event.message = "the controller did not answer";
    event.linkLost = linkLost;
    return event;
}

TEST(NotificationPolicy, EachKindSaysWhatHappenedUnlessSwitchedOff) {
    // A policy that has not been configured yet already tells of profiles, connections and
    // pairing.
    NotificationPolicy policy;
    EXPECT_EQ(policy.ProfileSwitched("Game", ProfileSwitchCause::Window),
              (DesktopNotification{"profile", "Profile Game", "Switched for the window in front.", false}));
    EXPECT_EQ(policy.ProfileSwitched("Game", ProfileSwitchCause::Controller)->body, "Switched from a controller.");
    const struct {
        ControllerEvent event;
        std::optional<DesktopNotification> told;
    } cases[] = {
        {Event(ControllerEventType::Connected), DesktopNotification{"connection", "Right Joy-Con 2 connected", "Joy-Con 2 (R)", false}},
        {Event(ControllerEventType::Disconnected), DesktopNotification{"connection", "Right Joy-Con 2 disconnected", "", false}},
        {Event(ControllerEventType::Disconnected, true),
         DesktopNotification{"connection", "Right Joy-Con 2 lost its link", "Its keys and buttons were released.", true}},
        {Event(ControllerEventType::Paired),
         DesktopNotification{"pairing", "Right Joy-Con 2 paired", "It connects to this computer by itself from now on.", false}},
        {Event(ControllerEventType::PairingFailed),
         DesktopNotification{"pairing", "Pairing the right Joy-Con 2 failed", "the controller did not answer", true}},
        {Event(ControllerEventType::InputReport), std::nullopt},
        {Event(ControllerEventType::Error), std::nullopt},
    };
    // InputReport and Error stay silent even here, with those kinds switched on. The type is
    // printed as a number to tell which case failed.
    for (const auto& c : cases) EXPECT_EQ(policy.ControllerEvent(c.event), c.told) << static_cast<int>(c.event.type);

    // The same events again with all four switches off; the third switch is the battery's, as the
    // next test shows.
    policy.Configure({false, false, false, false, 20});
    EXPECT_EQ(policy.ProfileSwitched("Game", ProfileSwitchCause::Hand), std::nullopt);
    for (const auto& c : cases) EXPECT_EQ(policy.ControllerEvent(c.event), std::nullopt);
    // 10 is well below the threshold of 20, so it is the switch that keeps this quiet.
    EXPECT_EQ(policy.BatteryLevel(JoyConSide::Left, 10), std::nullopt);
}

TEST(NotificationPolicy, LowBatteryOncePerCrossingWithHysteresis) {
    NotificationPolicy policy;
    policy.Configure({true, true, true, true, 20});
    // level -> told; the re-arm is at 25.
    const std::vector<std::pair<int, bool>> levels{
        {60, false}, {21, false}, {20, true}, {19, false}, {24, false}, {18, false},  // a wobble stays quiet
        {25, false}, {20, true},                                                       // back above, down again
        {100, false}, {5, true},
    };
    // One policy sees the whole sequence, so each result depends on the levels before it and the
    // rows cannot be reordered. 20 is told because the threshold itself counts as low. 24 does not
    // re-arm, so the 18 after it stays silent; 25 does, so the next 20 is told again.
    for (const auto& [level, told] : levels) {
        EXPECT_EQ(policy.BatteryLevel(JoyConSide::Left, level).has_value(), told) << level;
    }
    // Each side crosses on its own.
    EXPECT_EQ(policy.BatteryLevel(JoyConSide::Right, 12),
              (DesktopNotification{"battery", "Right Joy-Con 2 battery low", "About 12 % left.", true}));
    // Told while switched off counts: switching it on later does not bring up an old crossing.
    policy.Configure({true, true, false, true, 20});
    // 100 re-arms the left side, which the loop left at 5 and already told. Without this step the
    // silence at the end would only repeat that older crossing.
    EXPECT_EQ(policy.BatteryLevel(JoyConSide::Left, 100), std::nullopt);
    // The crossing happens here, while the battery switch is off, and is used up although nobody
    // is told.
    EXPECT_EQ(policy.BatteryLevel(JoyConSide::Left, 15), std::nullopt);
    // Configure must keep what each side has already crossed; if it started afresh, the 14 below
    // would be told.
    policy.Configure({true, true, true, true, 20});
    EXPECT_EQ(policy.BatteryLevel(JoyConSide::Left, 14), std::nullopt);
}

}  // namespace
}  // namespace joycon::webgui
