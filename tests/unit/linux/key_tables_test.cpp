// The uinput key code table and the X keysym table against every key the mapping can press and
// the capture can name.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture/key_capture.h"
#include "config/action_catalog.h"
#include "config/key_names.h"
#include "output/linux/uinput_key_codes.h"
#include "output/x11/x_keysyms.h"

namespace joycon::webgui {
namespace {

// Every virtual key a configuration can make the sink press, plus the keys the sink treats as
// extended (navigation, Print Screen, keypad divide, Num Lock, right Control and Alt).
std::set<std::uint16_t> ProducibleKeys() {
    std::set<std::uint16_t> keys;
    // The set is drawn from the same catalog, parser and capture names the program uses, so a key
    // newly added to one of them is checked by the tests below without an edit here. Names for one
    // key, such as a pair of aliases, merge in the set.
    for (const auto& entry : ActionCatalog()) keys.insert(entry.action.key);
    std::vector<std::string> names{"SPACE", "ENTER", "ESC", "ESCAPE", "TAB", "CTRL", "CONTROL",
                                   "SHIFT", "ALT", "LEFT", "RIGHT", "UP", "DOWN"};
    for (char c = 'A'; c <= 'Z'; ++c) names.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) names.emplace_back(1, c);
    for (int f = 1; f <= 12; ++f) names.push_back("F" + std::to_string(f));
    for (const auto& name : names) keys.insert(ParseKeyName(name));
    // The whole one-byte range is asked, 0x00 to 0xFF, rather than a list of named keys.
    for (unsigned vk = 0; vk < 256; ++vk) {
        if (KeyNameForVirtualKey(static_cast<std::uint16_t>(vk))) keys.insert(static_cast<std::uint16_t>(vk));
    }
    for (std::uint16_t vk : {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2C, 0x2D, 0x2E, 0x6F, 0x90, 0xA3, 0xA5}) {
        keys.insert(vk);
    }
    // Zero stands for no key: KnownKeys expects code 0 for it, so an entry without a key left in
    // here would fail the coverage test.
    keys.erase(0);
    return keys;
}

TEST(UinputKeyCodes, CoverEveryProducibleKey) {
    const auto declared = UinputKeyCodes();
    for (const auto vk : ProducibleKeys()) {
        const auto code = LinuxKeyCodeForVirtualKey(vk);
        EXPECT_NE(code, 0) << "virtual key 0x" << std::hex << vk;
        // A code alone is not enough, since the kernel drops events for a code the device did not
        // declare. binary_search relies on the declared list being in ascending order.
        EXPECT_TRUE(std::binary_search(declared.begin(), declared.end(), code)) << "virtual key 0x" << std::hex << vk;
    }
}

TEST(UinputKeyCodes, KnownKeys) {
    // Written out by hand because key codes follow the keyboard's layout, not the alphabet: KEY_A
    // is 30, KEY_Q 16 and KEY_Z 44, and KEY_F10 is 68 while KEY_F11 is 87. Swapped rows would pass
    // the coverage test and fail here.
    const std::map<std::uint16_t, std::uint16_t> expected{
        {0x41, KEY_A},     {0x5A, KEY_Z},        {0x51, KEY_Q},          {0x30, KEY_0},      {0x31, KEY_1},
        {0x39, KEY_9},     {0x70, KEY_F1},       {0x79, KEY_F10},        {0x7A, KEY_F11},    {0x7B, KEY_F12},
        {0x20, KEY_SPACE}, {0x0D, KEY_ENTER},    {0x1B, KEY_ESC},        {0x09, KEY_TAB},    {0x10, KEY_LEFTSHIFT},
        {0x11, KEY_LEFTCTRL}, {0x12, KEY_LEFTALT}, {0xA3, KEY_RIGHTCTRL}, {0xA5, KEY_RIGHTALT}, {0x25, KEY_LEFT},
        {0x26, KEY_UP},    {0x27, KEY_RIGHT},    {0x28, KEY_DOWN},       {0x2C, KEY_SYSRQ},  {0x6F, KEY_KPSLASH},
        {0x65, KEY_KP5},   {0x90, KEY_NUMLOCK},
    };
    for (const auto& [vk, code] : expected) EXPECT_EQ(LinuxKeyCodeForVirtualKey(vk), code) << std::hex << vk;
    // The parameter has 16 bits, so values past 0xFF must give 0 just like the gaps within the
    // range.
    for (std::uint16_t unknown : {0x00, 0x07, 0xFF, 0x100, 0xFFFF}) EXPECT_EQ(LinuxKeyCodeForVirtualKey(unknown), 0);
}

// Two virtual keys on one Linux key would make one of them type the other: only the generic
// modifiers may share with their left-hand keys.
TEST(UinputKeyCodes, NoTwoKeysShareACodeExceptGenericModifiers) {
    // Each pair is ordered lower key first, matching the rising loop below.
    const std::set<std::pair<std::uint16_t, std::uint16_t>> allowed{{0x10, 0xA0}, {0x11, 0xA2}, {0x12, 0xA4}};
    std::map<std::uint16_t, std::uint16_t> firstByCode;
    for (unsigned vk = 1; vk < 256; ++vk) {
        const auto code = LinuxKeyCodeForVirtualKey(static_cast<std::uint16_t>(vk));
        if (code == 0) continue;
        // emplace keeps the first key found for a code. If 0x10 has stored its code and 0xA0 gives
        // the same one, the insertion fails, it->second is still 0x10, and the pair looked up is
        // {0x10, 0xA0}.
        auto [it, inserted] = firstByCode.emplace(code, static_cast<std::uint16_t>(vk));
        if (!inserted) {
            EXPECT_TRUE(allowed.contains({it->second, static_cast<std::uint16_t>(vk)})) << std::hex << vk;
        }
    }
    // Equal counts mean the device declares no code that is out of reach of every virtual key.
    EXPECT_EQ(firstByCode.size(), UinputKeyCodes().size());
}

TEST(XKeysyms, EveryProducibleKeyHasAKeysymThatReadsBack) {
    // Left-hand modifiers read back as the generic key, so 0xA0 comes back as 0x10, while a
    // right-hand key such as 0xA3 must come back as itself.
    const std::map<std::uint16_t, std::uint16_t> generic{{0xA0, 0x10}, {0xA2, 0x11}, {0xA4, 0x12}};
    for (const auto vk : ProducibleKeys()) {
        const auto keysym = KeysymForVirtualKey(vk);
        ASSERT_TRUE(keysym) << std::hex << vk;
        const auto back = VirtualKeyForKeysym(*keysym);
        ASSERT_TRUE(back) << std::hex << vk;
        EXPECT_EQ(*back, generic.contains(vk) ? generic.at(vk) : vk) << std::hex << vk;
    }
}

TEST(XKeysyms, KeyDownsAsACaptureSeesThem) {
    // A keysym depends on the modifiers held, but the capture wants the key: XK_a and XK_A are
    // both 0x41, and XK_ISO_Left_Tab, which Shift+Tab produces, is still Tab. XK_ISO_Level3_Shift
    // is AltGr, hence right Alt.
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> cases{
        {XK_a, 0x41},          {XK_A, 0x41},        {XK_z, 0x5A},         {XK_7, 0x37},        {XK_F12, 0x7B},
        {XK_KP_5, 0x65},       {XK_KP_Enter, 0x0D}, {XK_KP_Up, 0x26},     {XK_Escape, 0x1B},   {XK_space, 0x20},
        {XK_Prior, 0x21},      {XK_Print, 0x2C},    {XK_Pause, 0x13},     {XK_Super_L, 0x5B},  {XK_Super_R, 0x5C},
        {XK_Menu, 0x5D},       {XK_Shift_R, 0xA1},  {XK_Control_R, 0xA3}, {XK_Alt_L, 0x12},    {XK_ISO_Level3_Shift, 0xA5},
        {XK_ISO_Left_Tab, 0x09},
    };
    for (const auto& [keysym, vk] : cases) {
        const auto got = VirtualKeyForKeysym(keysym);
        ASSERT_TRUE(got) << std::hex << keysym;
        EXPECT_EQ(*got, vk) << std::hex << keysym;
    }
    EXPECT_FALSE(VirtualKeyForKeysym(XK_EuroSign));
    EXPECT_FALSE(VirtualKeyForKeysym(0));
}

}  // namespace
}  // namespace joycon::webgui
