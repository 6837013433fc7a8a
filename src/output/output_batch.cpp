/*
 * Replays the recorded calls into a real sink in the order they were made, then empties the batch.
 */
#include "output/output_batch.h"

namespace joycon::webgui {

void OutputBatch::SendTo(IOutputSink& sink) {
    for (const Record& r : ops_) {
        switch (r.op) {
            case Op::Move: sink.MoveRelative(r.a, r.b); break;
            case Op::Button: sink.MouseButton(r.a, r.down); break;
            case Op::Wheel: sink.Wheel(r.a); break;
            case Op::Key: sink.Key(r.source, r.key, r.down, r.autoRepeat); break;
            case Op::Cancel: sink.CancelRepeat(r.source); break;
        }
    }
    // Reached only after the whole loop: if the sink throws, all records are still held.
    ops_.clear();
}

}  // namespace joycon::webgui
