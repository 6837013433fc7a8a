// Controller event sequences through the decoder and the mapping runtime into the recording sink,
// as the manager's event thread would hand them over.
//
// Input: a sequence of steps. Each step is one byte: bit 3 picks the side (0 left, 1 right), bits
// 0-2 the step:
//   0 input report: the next 60 bytes (with bit 4 set, one length byte first, then that many)
//   1 Connected          2 Disconnected          3 Error          4 DuplicateSameSide
//   5 mapping change: two bytes, the source (a button of the side or a stick direction) and the
//     action (from the catalogue plus a few custom keys), put in force with ApplyConfig
//   6 DisconnectSide through the runtime's own operation
//   7 Paired (bit 4 clear) or PairingFailed (bit 4 set)
// The sequence ends with both sides disconnected.
//
// Fails on: a key or mouse button pressed on behalf of a side that is still held after that side
// was disconnected.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "mapping/button_actions.h"
#include "mapping/input_report.h"
#include "mapping/mapper_runtime.h"
#include "output/recording_output_sink.h"
#include "transport/controller_events.h"

namespace {

using namespace joycon::webgui;
using joycon::transport::ControllerEvent;
using joycon::transport::ControllerEventType;
using joycon::transport::JoyConSide;

struct World {
    std::shared_ptr<RecordingOutputSink> sink = std::make_shared<RecordingOutputSink>();
    MapperRuntime runtime{nullptr, sink};
    std::vector<std::string> actions;

    World() {
        for (const auto& action : ActionsCatalogJson()) actions.push_back(action.get<std::string>());
        for (const char* custom : {"key_custom:A", "key_custom:SHIFT", "key_custom:F5", "key_custom:", "bogus"})
            actions.emplace_back(custom);
    }
};

// Never destroyed: the runtime's threads run until the process ends.
World& TheWorld() {
    static World* world = new World;
    return *world;
}

// What the recorded calls leave held: keys per source, mouse buttons with the side that last
// pressed them.
class HeldOutputs {
public:
    void Take(const std::vector<SinkCall>& calls, std::size_t from, JoyConSide side) {
        for (std::size_t i = from; i < calls.size(); ++i) {
            const SinkCall& call = calls[i];
            if (call.op == SinkOp::Key) {
                if (call.down) keys_[call.source].insert(call.key);
                else keys_[call.source].erase(call.key);
            } else if (call.op == SinkOp::MouseButton) {
                if (call.down) buttons_[call.button] = side;
                else buttons_.erase(call.button);
            }
        }
    }

    // Empty when nothing of that side is held; otherwise what is.
    std::string HeldBy(JoyConSide side) const {
        const std::string prefix = side == JoyConSide::Left ? "L:" : "R:";
        std::ostringstream held;
        for (const auto& [source, keys] : keys_) {
            if (source.rfind(prefix, 0) != 0) continue;
            for (const auto key : keys) held << " key 0x" << std::hex << key << std::dec << " of " << source;
        }
        for (const auto& [button, owner] : buttons_) {
            if (owner == side) held << " mouse button " << button;
        }
        return held.str();
    }

private:
    std::map<std::string, std::set<std::uint16_t>> keys_;
    std::map<std::int32_t, JoyConSide> buttons_;
};

class Replay {
public:
    explicit Replay(World& world) : world_(world) {}

    void Event(ControllerEventType type, JoyConSide side, std::vector<std::uint8_t> bytes = {}) {
        ControllerEvent event;
        event.type = type;
        event.side = side;
        event.bytes = std::move(bytes);
        event.deviceName = side == JoyConSide::Left ? "Joy-Con 2 (L)" : "Joy-Con 2 (R)";
        event.address = side == JoyConSide::Left ? 0x98B6E9112201ull : 0x98B6E9112202ull;
        event.pairing.controllerAddress = event.address;
        event.pairing.hostAddress = 0x0A1B2C3D4E5Full;
        event.message = "Pairing failed.";
        world_.runtime.HandleEvent(event);
        Record(side);
        if (type == ControllerEventType::Disconnected) ExpectReleased(side, "Disconnected event");
    }

    void DisconnectSide(JoyConSide side) {
        world_.runtime.DisconnectSide(side);
        Record(side);
        ExpectReleased(side, "DisconnectSide");
    }

    void ChangeMapping(JoyConSide side, std::uint8_t sourceIndex, std::uint8_t actionIndex) {
        AppConfig config = world_.runtime.GetConfig();
        const auto table = side == JoyConSide::Left ? LeftButtonTable() : RightButtonTable();
        const std::string& action = world_.actions[actionIndex % world_.actions.size()];
        StickConfig& stick = side == JoyConSide::Left ? config.leftStick : config.rightStick;
        std::string* directions[] = {&stick.up, &stick.down, &stick.left, &stick.right};
        const std::size_t choice = sourceIndex % (table.size() + 4);
        if (choice < table.size()) {
            (side == JoyConSide::Left ? config.leftMapping : config.rightMapping)[std::string(table[choice].name)] = action;
        } else {
            *directions[choice - table.size()] = action;
        }
        world_.runtime.ApplyConfig(config);
        Record(side);
    }

private:
    // Everything the step sent, apart from pointer motion, which the dispatch thread sends later.
    void Record(JoyConSide side) {
        const std::vector<SinkCall> calls = world_.sink->CallsWithoutMoves();
        held_.Take(calls, seen_, side);
        seen_ = calls.size();
    }

    void ExpectReleased(JoyConSide side, const char* after) {
        const std::string held = held_.HeldBy(side);
        if (held.empty()) return;
        std::fprintf(stderr, "\n*** still held after %s of the %s side:%s\n--- sink calls ---\n", after,
                     side == JoyConSide::Left ? "left" : "right", held.c_str());
        for (const SinkCall& call : world_.sink->CallsWithoutMoves()) {
            std::ostringstream line;
            line << call;
            std::fprintf(stderr, "%s\n", line.str().c_str());
        }
        std::abort();
    }

    World& world_;
    HeldOutputs held_;
    std::size_t seen_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& world = TheWorld();
    // Every input starts from two freshly connected sides and the built-in mapping.
    for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right}) {
        world.runtime.HandleEvent(ControllerEvent{.type = ControllerEventType::Disconnected, .side = side});
        world.runtime.HandleEvent(ControllerEvent{.type = ControllerEventType::Connected, .side = side});
    }
    world.runtime.ApplyConfig(BuiltinDefaultConfig());
    world.sink->Clear();

    Replay replay(world);
    std::size_t at = 0;
    const auto take = [&](std::size_t n) {
        const std::size_t count = std::min(n, size - at);
        std::vector<std::uint8_t> bytes(data + at, data + at + count);
        at += count;
        return bytes;
    };
    while (at < size) {
        const std::uint8_t step = data[at++];
        const JoyConSide side = (step & 8) ? JoyConSide::Right : JoyConSide::Left;
        const bool variant = (step & 16) != 0;
        switch (step & 7) {
            case 0: {
                std::size_t length = kInputReportMinSize;
                if (variant && at < size) length = data[at++];
                replay.Event(ControllerEventType::InputReport, side, take(length));
                break;
            }
            case 1: replay.Event(ControllerEventType::Connected, side); break;
            case 2: replay.Event(ControllerEventType::Disconnected, side); break;
            case 3: replay.Event(ControllerEventType::Error, side); break;
            case 4: replay.Event(ControllerEventType::DuplicateSameSide, side); break;
            case 5: {
                const auto choice = take(2);
                if (choice.size() == 2) replay.ChangeMapping(side, choice[0], choice[1]);
                break;
            }
            case 6: replay.DisconnectSide(side); break;
            case 7:
                replay.Event(variant ? ControllerEventType::PairingFailed : ControllerEventType::Paired, side);
                break;
        }
    }
    replay.Event(ControllerEventType::Disconnected, JoyConSide::Left);
    replay.Event(ControllerEventType::Disconnected, JoyConSide::Right);
    return 0;
}
