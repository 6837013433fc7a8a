#pragma once
// What a source's presses and releases do under a profile's bindings: tap / hold / double tap,
// chords, layers, turbo and toggle, combinations, macros and profile requests. Every source keeps
// the one thing it engaged and releases exactly that, once. Runs under the runtime's state lock;
// time comes from the caller (report arrival times, the runtime's clock), so tests drive it exactly.
// Nothing here allocates once the bindings are compiled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "mapping/compiled_bindings.h"
#include "mapping/side_context.h"
#include "output/output_sink.h"

namespace joycon::webgui {

inline constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

struct ProfileRequest {
    std::int8_t step = 0;     // +1 next, -1 previous; 0: the numbered profile
    std::uint16_t index = 0;  // profile number when step is 0
};

class BindingEngine {
public:
    // The sides and the sink must outlive the engine.
    BindingEngine(std::array<SideContext, 2>& sides, IOutputSink& sink);

    // Takes new bindings (kept by the caller, unchanged until the next Reset). Everything must have
    // been released before; sources latched by ReleaseAll stay latched.
    void Reset(const CompiledBindings* bindings);

    // A source's new physical state (sides' pressedSources); nothing happens when it did not change.
    // Inline: most sources of most reports have not changed.
    void SetSource(std::size_t side, std::size_t source, bool down, std::int64_t now) {
        if (side < 2 && source < kSourcesPerSide && sides_[side].pressedSources[source] != down) {
            Change(side, source, down, now);
        }
    }
    // Decides whatever was waiting for a time: holds, double-tap windows, chord windows, turbo,
    // macro steps.
    void Tick(std::int64_t now) {
        if (bindings_ && bindings_->timed) TickTimed(now);
    }
    // The earliest time Tick has something to do; kNoDeadline when nothing waits. Kept until the
    // state changes, so that reports with nothing waiting pay for no scan.
    std::int64_t NextDeadline();

    // Releases what the side's sources hold, chords they are in and macros they started, and
    // forgets their state: sources still down press again with the next report.
    void ReleaseSide(std::size_t side);
    // Releases everything on both sides and leaves every layer. With latch, sources that are down
    // stay down and do nothing until pressed again; without, they are forgotten as by ReleaseSide.
    void ReleaseAll(bool latch);

    // Without keyboard and mouse (the gamepad alone) sources still switch layers and profiles but
    // send nothing. Everything must have been released before it changes.
    void SetKeyboardAndMouse(bool on) { keyboardAndMouse_ = on; }

    // The most recently activated layer still active; -1 for the base.
    int ActiveLayer() const { return depth_ == 0 ? -1 : stack_[depth_ - 1]; }
    // A profile switch asked for by an action since the last call.
    bool TakeProfileRequest(ProfileRequest& request);

private:
    enum class Phase : std::uint8_t { Idle, Held, Deciding, AwaitingSecond, ChordWait, InChord, Latched };

    // What a source (or a chord) holds. The action lives in the bindings, which stay unchanged
    // until everything is released and the next ones come.
    struct Engagement {
        const BoundAction* action = nullptr;
        bool active = false;
        bool toggledOn = false;
        bool turboDown = false;
        std::int64_t nextTurboNs = 0;
        std::int8_t layer = -1;  // where the action came from; -1 the base or a chord
        std::uint8_t side = 0;
        std::uint8_t source = 0;
    };

    struct SourceState {
        Phase phase = Phase::Idle;
        std::int64_t since = 0;
        const SourceBinding* binding = nullptr;  // resolved at the press
        std::int8_t bindingLayer = -1;
        std::int8_t chord = -1;  // InChord
        Engagement engagement;
    };

    // A source may be in every chord there is: validation allows that many.
    static constexpr std::size_t kMaxChordsPerSource = kMaxChords;
    static constexpr std::size_t kMaxMacroRuns = 8;
    static constexpr std::size_t kMaxMacroHeld = 8;

    struct MacroRun {
        bool active = false;
        std::uint8_t side = 0;
        std::uint8_t source = 0;
        std::uint16_t macro = 0;
        std::size_t step = 0;
        std::int64_t nextNs = 0;
        std::array<CompiledAction, kMaxMacroHeld> held{};
        std::size_t heldCount = 0;
    };

    SourceState& State(std::size_t side, std::size_t source) { return states_[side][source]; }

    void Change(std::size_t side, std::size_t source, bool down, std::int64_t now);
    void TickTimed(std::int64_t now);

    void Press(std::size_t side, std::size_t source, std::int64_t now);
    void Release(std::size_t side, std::size_t source, std::int64_t now);
    void Resolve(std::size_t side, std::size_t source, std::int64_t now);
    bool TryChord(std::size_t side, std::size_t source, std::int64_t now);
    // Releases the chord a member is in; the other member does nothing until pressed again.
    void EndChord(SourceState& state);
    std::int64_t ChordWindow(std::size_t side, std::size_t source) const;

    void Engage(Engagement& engagement, const BoundAction& action, std::size_t side, std::size_t source, int layer,
                std::int64_t now);
    void Disengage(Engagement& engagement);
    void Tap(SourceState& state, const BoundAction& action, std::size_t side, std::size_t source, std::int64_t now);
    void Outputs(const Engagement& engagement, bool down);
    void Deliver(std::size_t side, std::size_t source, const CompiledAction& action, bool down, bool allowRepeat);
    void TurboTick(Engagement& engagement, std::int64_t now);

    void HoldLayer(int layer);
    void UnholdLayer(int layer);
    void PushLayer(int layer);
    void PopLayer(int layer);
    void LeaveLayer(int layer);

    void StartOrCancelMacro(std::size_t side, std::size_t source, std::uint16_t macro, std::int64_t now);
    void AdvanceMacro(MacroRun& run, std::int64_t now);
    void EndMacro(MacroRun& run);

    void ForgetSource(std::size_t side, std::size_t source, bool latch);

    std::array<SideContext, 2>& sides_;
    IOutputSink& sink_;
    const CompiledBindings* bindings_ = nullptr;
    std::array<std::array<SourceState, kSourcesPerSide>, 2> states_{};
    std::array<std::array<std::array<std::int8_t, kMaxChordsPerSource>, kSourcesPerSide>, 2> chordsOf_{};
    std::array<Engagement, kMaxChords> chordEngagements_{};
    std::array<std::int8_t, kMaxLayers> stack_{};
    std::size_t depth_ = 0;
    // Sources holding each layer while held: it lasts while any of them is held.
    std::array<std::uint8_t, kMaxLayers> holders_{};
    bool keyboardAndMouse_ = true;
    std::array<MacroRun, kMaxMacroRuns> runs_{};
    std::int64_t nextDeadline_ = kNoDeadline;
    bool deadlineKnown_ = false;  // nextDeadline_ holds for the state as it is
    bool profileRequested_ = false;
    ProfileRequest profileRequest_;
};

}  // namespace joycon::webgui
