// Windows output backend: SendInput for every record, the keyboard repeat settings from
// SystemParametersInfo. Built only on Windows.

#include <windows.h>

#include <memory>

#include "output/key_repeat_timing.h"
#include "output/send_input_records.h"
#include "output/windows/send_input_backend.h"

namespace joycon::webgui {
namespace {

// Holds no state, so Send can run on several threads at once, each call filling its own INPUT.
class SendInputBackend final : public IOutputBackend {
public:
    void Send(const OutputRecord& record) override {
        INPUT input{};
        if (record.kind == OutputKind::Key) {
            // For right Control (0xA3) the extended query gives 0xE01D: the key goes out as scan
            // code 0x1D with the extended flag, and wVk stays 0.
            const auto fields = KeyboardInputFor(record.key, record.down, MapVirtualKeyW(record.key, MAPVK_VK_TO_VSC_EX),
                                                 MapVirtualKeyW(record.key, MAPVK_VK_TO_VSC));
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = fields.virtualKey;
            input.ki.wScan = fields.scanCode;
            input.ki.dwFlags = fields.flags;
        } else {
            const auto fields = MouseInputFor(record);
            // Flags of 0 come from a button outside 0 to 2.
            if (fields.flags == 0) return;
            input.type = INPUT_MOUSE;
            input.mi.dx = fields.dx;
            input.mi.dy = fields.dy;
            // The Windows field is unsigned: a delta of -120 is stored as 0xFFFFFF88, which the
            // system reads as a turn towards the user.
            input.mi.mouseData = static_cast<DWORD>(fields.mouseData);
            input.mi.dwFlags = fields.flags;
        }
        SendInput(1, &input, sizeof(INPUT));
    }

    std::optional<std::uint64_t> RepeatDelayMs() const override {
        int value = 0;
        // Windows reports a step from 0 to 3, not milliseconds; on failure nullopt makes the sink
        // use its fallback delay.
        if (!SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &value, 0)) return std::nullopt;
        return KeyboardDelaySettingMs(value);
    }

    std::optional<std::uint64_t> RepeatIntervalMs() const override {
        // This query writes a DWORD, where the delay query writes an int.
        DWORD value = 0;
        if (!SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &value, 0)) return std::nullopt;
        return KeyboardSpeedSettingIntervalMs(static_cast<int>(value));
    }

    std::string Name() const override { return "sendinput"; }
};

}  // namespace

std::shared_ptr<IOutputBackend> MakeSendInputBackend() { return std::make_shared<SendInputBackend>(); }

}  // namespace joycon::webgui
