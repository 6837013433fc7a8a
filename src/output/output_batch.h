#pragma once
// Outputs decided under a lock and sent after it: a sink that only records, in order, and hands
// the records to the real sink later. Source ids must have static storage (SourceIdOf), since
// only their views are kept. After warm-up, recording and sending do not allocate.

#include <cstdint>
#include <string_view>
#include <vector>

#include "output/output_sink.h"

namespace joycon::webgui {

class OutputBatch final : public IOutputSink {
public:
    OutputBatch() { ops_.reserve(64); }

    void MoveRelative(std::int32_t dx, std::int32_t dy) override { ops_.push_back({Op::Move, {}, 0, false, false, dx, dy}); }
    void MouseButton(std::int32_t button, bool down) override { ops_.push_back({Op::Button, {}, 0, down, false, button, 0}); }
    void Wheel(std::int32_t delta) override { ops_.push_back({Op::Wheel, {}, 0, false, false, delta, 0}); }
    void Key(std::string_view source, std::uint16_t key, bool down, bool autoRepeat) override {
        ops_.push_back({Op::Key, source, key, down, autoRepeat, 0, 0});
    }
    void CancelRepeat(std::string_view source) override { ops_.push_back({Op::Cancel, source, 0, false, false, 0, 0}); }

    bool Empty() const { return ops_.empty(); }
    // Moves the records into `other` (which must be empty), keeping both buffers' capacity.
    void TakeInto(OutputBatch& other) { ops_.swap(other.ops_); }
    // Sends every record to the sink in order and forgets them.
    void SendTo(IOutputSink& sink);

private:
    struct Record {
        enum class Op : std::uint8_t { Move, Button, Wheel, Key, Cancel };
        Op op;
        std::string_view source;
        std::uint16_t key;
        bool down;
        bool autoRepeat;
        std::int32_t a;  // dx, button or wheel delta
        std::int32_t b;  // dy
    };
    using Op = Record::Op;
    std::vector<Record> ops_;
};

}  // namespace joycon::webgui
