/*
 * Turns presses and releases of a controller's sources into keyboard, mouse, gyro, layer and
 * profile actions. Change feeds Press and Release, which move a source through its phases;
 * TickTimed does what time alone decides, such as holds, turbo and macro steps. An Engagement
 * remembers what was switched on, so that Disengage can undo it later. Layers change which binding
 * a new press finds. ReleaseAll has to run before Reset swaps the bindings, because Reset forgets
 * held outputs without releasing them.
 */
#include "mapping/binding_engine.h"

#include <algorithm>

#include "config/key_names.h"
#include "mapping/typed_text.h"

namespace joycon::webgui {

BindingEngine::BindingEngine(std::array<SideContext, 2>& sides, IOutputSink& sink) : sides_(sides), sink_(sink) {
    for (auto& side : chordsOf_) {
        for (auto& list : side) list.fill(-1);
    }
}

// Stores the pointer, not a copy, and engagements point into the bindings too, so they must stay
// alive and in place until the next Reset. With null, Change only records which sources are down.
void BindingEngine::Reset(const CompiledBindings* bindings) {
    bindings_ = bindings;
    deadlineKnown_ = false;
    for (auto& side : states_) {
        for (SourceState& state : side) {
            const bool latched = state.phase == Phase::Latched;
            state = SourceState{};
            if (latched) state.phase = Phase::Latched;
        }
    }
    for (auto& side : chordsOf_) {
        for (auto& list : side) list.fill(-1);
    }
    chordEngagements_.fill(Engagement{});
    runs_.fill(MacroRun{});
    depth_ = 0;
    holders_.fill(0);
    profileRequested_ = false;
    if (!bindings_) return;
    const std::size_t chords = std::min(bindings_->chords.size(), kMaxChords);
    for (std::size_t c = 0; c < chords; ++c) {
        const ChordBinding& chord = bindings_->chords[c];
        // Listed under both members, since either may be pressed first. Slots fill from the front,
        // so readers can stop at the first -1.
        for (std::size_t m = 0; m < 2; ++m) {
            auto& list = chordsOf_[chord.side[m]][chord.source[m]];
            const auto free = std::find(list.begin(), list.end(), std::int8_t{-1});
            if (free != list.end()) *free = static_cast<std::int8_t>(c);
        }
    }
}

// Expects real transitions: a second down for a held source would engage it afresh and lose track
// of the first engagement.
void BindingEngine::Change(std::size_t side, std::size_t source, bool down, std::int64_t now) {
    sides_[side].pressedSources[source] = down;
    if (!bindings_) return;
    deadlineKnown_ = false;
    if (down) Press(side, source, now);
    else Release(side, source, now);
}

// The order of the checks matters: toggling off wins over a double tap, and that over a chord.
// Only then is the source's own binding looked up.
void BindingEngine::Press(std::size_t side, std::size_t source, std::int64_t now) {
    SourceState& state = State(side, source);
    // A press turns off what an earlier press toggled on, and does nothing else.
    if (state.engagement.active && state.engagement.toggledOn) {
        Disengage(state.engagement);
        state.phase = Phase::Latched;
        return;
    }
    // The first tap has sent nothing so far, so the pair sends doubleTap alone. The binding found
    // at the first tap is used, without a new lookup.
    if (state.phase == Phase::AwaitingSecond) {
        Engage(state.engagement, state.binding->doubleTap, side, source, state.bindingLayer, now);
        state.phase = Phase::Held;
        return;
    }
    if (chordsOf_[side][source][0] >= 0) {
        if (TryChord(side, source, now)) return;
        state.phase = Phase::ChordWait;
        state.since = now;
        return;
    }
    Resolve(side, source, now);
}

// Searches the active layers from the most recent down; an undefined binding lets the one below
// show through. With layers 2 and then 5 entered, 5 is asked first, then 2, then the base, for
// which bindingLayer stays -1.
void BindingEngine::Resolve(std::size_t side, std::size_t source, std::int64_t now) {
    SourceState& state = State(side, source);
    state.binding = &bindings_->base[side][source];
    state.bindingLayer = -1;
    for (std::size_t i = depth_; i-- > 0;) {
        const SourceBinding& candidate = bindings_->layers[static_cast<std::size_t>(stack_[i])][side][source];
        if (candidate.defined) {
            state.binding = &candidate;
            state.bindingLayer = stack_[i];
            break;
        }
    }
    // Counted from here, not from the physical press: after a chord wait of 50 ms, a 300 ms hold
    // fires 350 ms after the press.
    state.since = now;
    if (state.binding->Decides()) {
        state.phase = Phase::Deciding;
        return;
    }
    state.phase = Phase::Held;
    Engage(state.engagement, state.binding->press, side, source, state.bindingLayer, now);
}

void BindingEngine::Release(std::size_t side, std::size_t source, std::int64_t now) {
    SourceState& state = State(side, source);
    switch (state.phase) {
        case Phase::Held:
            if (!state.engagement.toggledOn) Disengage(state.engagement);
            state.phase = Phase::Idle;
            return;
        case Phase::Deciding:
            // The single press is held back until doubleTapNs has passed without a second one.
            if (state.binding->hasDoubleTap) {
                state.phase = Phase::AwaitingSecond;
                state.since = now;
                return;
            }
            state.phase = Phase::Idle;
            Tap(state, state.binding->press, side, source, now);
            return;
        case Phase::ChordWait:
            // Released alone inside the window: it acts as a press and release of its own.
            Resolve(side, source, now);
            // Goes one level deep at most, as Resolve never leaves the source in ChordWait.
            Release(side, source, now);
            return;
        case Phase::InChord:
            EndChord(state);
            state.phase = Phase::Idle;
            state.chord = -1;
            return;
        case Phase::Latched: state.phase = Phase::Idle; return;
        case Phase::Idle:
        case Phase::AwaitingSecond: return;
    }
}

// The first member released ends the chord for both. The other is latched, so that it does not
// start its own binding while still down; the phase of state itself is left to the caller.
void BindingEngine::EndChord(SourceState& state) {
    const auto c = static_cast<std::size_t>(state.chord);
    Disengage(chordEngagements_[c]);
    const ChordBinding& chord = bindings_->chords[c];
    for (std::size_t m = 0; m < 2; ++m) {
        SourceState& member = State(chord.side[m], chord.source[m]);
        if (&member != &state && member.phase == Phase::InChord) member.phase = Phase::Latched;
    }
}

bool BindingEngine::TryChord(std::size_t side, std::size_t source, std::int64_t now) {
    for (const std::int8_t c : chordsOf_[side][source]) {
        if (c < 0) break;
        const ChordBinding& chord = bindings_->chords[static_cast<std::size_t>(c)];
        const std::size_t m = chord.side[0] == side && chord.source[0] == source ? 1 : 0;
        SourceState& partner = State(chord.side[m], chord.source[m]);
        // A partner waits as long as its longest chord allows, so each chord checks its own
        // window: with chords of 40 and 80 ms, a second press after 60 ms can complete only the 80
        // ms one.
        if (partner.phase != Phase::ChordWait || now - partner.since > chord.windowNs) continue;
        SourceState& state = State(side, source);
        partner.phase = Phase::InChord;
        partner.chord = c;
        state.phase = Phase::InChord;
        state.chord = c;
        // Booked on the chord's first member whichever was pressed last, so press and release
        // carry the same source id.
        Engage(chordEngagements_[static_cast<std::size_t>(c)], chord.action, chord.side[0], chord.source[0], -1, now);
        return true;
    }
    return false;
}

std::int64_t BindingEngine::ChordWindow(std::size_t side, std::size_t source) const {
    std::int64_t window = 0;
    for (const std::int8_t c : chordsOf_[side][source]) {
        if (c < 0) break;
        window = std::max(window, bindings_->chords[static_cast<std::size_t>(c)].windowNs);
    }
    return window;
}

// Releases are dropped like presses while keyboardAndMouse_ is false, so held outputs must be
// released before it is cleared.
void BindingEngine::Deliver(std::size_t side, std::size_t source, const CompiledAction& action, bool down,
                            bool allowRepeat) {
    if (!keyboardAndMouse_) return;
    SideContext& context = sides_[side];
    const std::string_view id = SourceIdOf(context.side, source);
    switch (action.kind) {
        case ActionKind::GyroHold: context.gyroHolds = std::max(0, context.gyroHolds + (down ? 1 : -1)); return;
        case ActionKind::GyroToggle:
            if (down) context.gyroToggled = !context.gyroToggled;
            return;
        case ActionKind::None: sink_.CancelRepeat(id); return;
        case ActionKind::Key: sink_.Key(id, action.key, down, down && allowRepeat && action.repeats); return;
        case ActionKind::MouseButton: sink_.MouseButton(action.button, down); return;
        case ActionKind::Wheel:
            if (down) sink_.Wheel(action.wheelDelta);
            return;
        case ActionKind::Unknown: return;
    }
}

void BindingEngine::Outputs(const Engagement& e, bool down) {
    const bool repeat = e.action->turboHalfPeriodNs == 0;
    if (e.action->kind == BoundKind::Simple) return Deliver(e.side, e.source, e.action->simple, down, repeat);
    const std::size_t n = e.action->comboCount;
    for (std::size_t i = 0; i < n; ++i) {
        // Pressed in order, released in reverse; only the last key may repeat.
        const std::size_t k = down ? i : n - 1 - i;
        Deliver(e.side, e.source, e.action->combo[k], down, repeat && k == n - 1);
    }
}

// Macros, toggled layers and profile requests have nothing to undo on release, so they clear
// active again and a later Disengage passes them by. Simple, combo and held-layer actions stay
// active.
void BindingEngine::Engage(Engagement& e, const BoundAction& action, std::size_t side, std::size_t source, int layer,
                           std::int64_t now) {
    e = Engagement{&action, true, false, false, 0, static_cast<std::int8_t>(layer), static_cast<std::uint8_t>(side),
                   static_cast<std::uint8_t>(source)};
    switch (action.kind) {
        case BoundKind::Simple:
        case BoundKind::Combo:
            e.toggledOn = action.toggle;
            Outputs(e, true);
            // The press went out above, so the next edge is an up: with a half period of 50 ms the
            // output goes down at 0, up at 50 and down at 100.
            if (action.turboHalfPeriodNs > 0) {
                e.turboDown = true;
                e.nextTurboNs = now + action.turboHalfPeriodNs;
            }
            return;
        case BoundKind::Macro:
            e.active = false;
            StartOrCancelMacro(side, source, action.index, now);
            return;
        case BoundKind::Layer:
            if (action.layerToggle) {
                e.active = false;
                const bool on = std::find(stack_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(depth_),
                                          static_cast<std::int8_t>(action.index)) != stack_.begin() + static_cast<std::ptrdiff_t>(depth_);
                if (on) PopLayer(action.index);
                else PushLayer(action.index);
            } else {
                HoldLayer(action.index);
            }
            return;
        case BoundKind::Profile:
            e.active = false;
            // Only noted: switching here would replace bindings_ while the calling methods still
            // use it. A newer request overwrites one not yet taken.
            profileRequested_ = true;
            profileRequest_ = ProfileRequest{action.profileStep, action.index};
            return;
    }
}

void BindingEngine::Disengage(Engagement& e) {
    if (!e.active) return;
    // Cleared before the undoing, because UnholdLayer can reach LeaveLayer and come back to this
    // engagement, which must then have nothing left to undo.
    e.active = false;
    e.toggledOn = false;
    switch (e.action->kind) {
        case BoundKind::Simple:
        case BoundKind::Combo:
            // In the up half of a turbo cycle the output is already released.
            if (e.action->turboHalfPeriodNs == 0 || e.turboDown) Outputs(e, false);
            e.turboDown = false;
            return;
        case BoundKind::Layer: UnholdLayer(e.action->index); return;
        case BoundKind::Macro:
        case BoundKind::Profile: return;
    }
}

// Sends press and release in one call, for an action whose press was put off. A toggle action
// stays on; a held layer is entered and left at once.
void BindingEngine::Tap(SourceState& state, const BoundAction& action, std::size_t side, std::size_t source,
                        std::int64_t now) {
    Engage(state.engagement, action, side, source, state.bindingLayer, now);
    if (!state.engagement.toggledOn) Disengage(state.engagement);
}

void BindingEngine::TurboTick(Engagement& e, std::int64_t now) {
    if (!e.active || e.action->turboHalfPeriodNs == 0 || now < e.nextTurboNs) return;
    e.turboDown = !e.turboDown;
    Outputs(e, e.turboDown);
    // Added to the due time, not to now, which keeps the rhythm: due at 50 ms with a half period
    // of 50, a tick at 60 sets 100, but a tick at 180 sets 230.
    e.nextTurboNs += e.action->turboHalfPeriodNs;
    // A late tick flips once and starts the rhythm again from now, rather than catching up.
    if (e.nextTurboNs <= now) e.nextTurboNs = now + e.action->turboHalfPeriodNs;
}

void BindingEngine::TickTimed(std::int64_t now) {
    if (NextDeadline() > now) return;
    deadlineKnown_ = false;
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t source = 0; source < kSourcesPerSide; ++source) {
            SourceState& state = State(side, source);
            switch (state.phase) {
                case Phase::Deciding:
                    if (state.binding->hasHold && now - state.since >= state.binding->holdNs) {
                        state.phase = Phase::Held;
                        Engage(state.engagement, state.binding->hold, side, source, state.bindingLayer, now);
                    }
                    break;
                case Phase::AwaitingSecond:
                    if (now - state.since >= state.binding->doubleTapNs) {
                        state.phase = Phase::Idle;
                        Tap(state, state.binding->press, side, source, now);
                    }
                    break;
                case Phase::ChordWait:
                    if (now - state.since >= ChordWindow(side, source)) Resolve(side, source, now);
                    break;
                default: break;
            }
            TurboTick(state.engagement, now);
        }
    }
    for (Engagement& chord : chordEngagements_) TurboTick(chord, now);
    for (MacroRun& run : runs_) {
        if (run.active) AdvanceMacro(run, now);
    }
}

// Returns an absolute time, cached until deadlineKnown_ is cleared; code that changes a phase, an
// engagement or a macro run has to clear it. While bindings_->timed is false TickTimed does
// nothing, so bindings with holds, double taps, chords, turbo or macro waits need it set.
std::int64_t BindingEngine::NextDeadline() {
    if (!bindings_ || !bindings_->timed) return kNoDeadline;
    if (deadlineKnown_) return nextDeadline_;
    std::int64_t next = kNoDeadline;
    const auto turbo = [&](const Engagement& e) {
        if (e.active && e.action->turboHalfPeriodNs > 0) next = std::min(next, e.nextTurboNs);
    };
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t source = 0; source < kSourcesPerSide; ++source) {
            const SourceState& state = states_[side][source];
            if (state.phase == Phase::Deciding && state.binding->hasHold) {
                next = std::min(next, state.since + state.binding->holdNs);
            } else if (state.phase == Phase::AwaitingSecond) {
                next = std::min(next, state.since + state.binding->doubleTapNs);
            } else if (state.phase == Phase::ChordWait) {
                next = std::min(next, state.since + ChordWindow(side, source));
            }
            turbo(state.engagement);
        }
    }
    for (const Engagement& chord : chordEngagements_) turbo(chord);
    for (const MacroRun& run : runs_) {
        if (run.active) next = std::min(next, run.nextNs);
    }
    nextDeadline_ = next;
    deadlineKnown_ = true;
    return next;
}

// Counts the holds on a layer: with two sources holding it, the first release leaves it active and
// the second pops it.
void BindingEngine::HoldLayer(int layer) {
    auto& holders = holders_[static_cast<std::size_t>(layer)];
    if (holders < 0xFF) ++holders;
    PushLayer(layer);
}

void BindingEngine::UnholdLayer(int layer) {
    auto& holders = holders_[static_cast<std::size_t>(layer)];
    if (holders == 0) return;  // toggled off meanwhile: already left
    if (--holders == 0) PopLayer(layer);
}

void BindingEngine::PushLayer(int layer) {
    const auto top = stack_.begin() + static_cast<std::ptrdiff_t>(depth_);
    const auto found = std::find(stack_.begin(), top, static_cast<std::int8_t>(layer));
    if (found != top) {
        // With layers 1, 2, 3 active and 1 pushed again, the order becomes 2, 3, 1.
        std::rotate(found, found + 1, top);  // already active: it becomes the most recent
        return;
    }
    if (depth_ < stack_.size()) stack_[depth_++] = static_cast<std::int8_t>(layer);
}

void BindingEngine::PopLayer(int layer) {
    const auto top = stack_.begin() + static_cast<std::ptrdiff_t>(depth_);
    const auto found = std::find(stack_.begin(), top, static_cast<std::int8_t>(layer));
    if (found == top) return;
    // Moves the layer to the end and cuts it off, so the others keep their order. Depth and
    // holders are settled before LeaveLayer, whose Disengage calls can pop further layers, such as
    // one held by a source bound in this layer.
    std::rotate(found, found + 1, top);
    --depth_;
    holders_[static_cast<std::size_t>(layer)] = 0;
    LeaveLayer(layer);
}

// Releases what the layer's bindings hold. A source still down is latched, so that it does not
// fall through to a lower binding in the middle of a press. Running macros are left to finish.
void BindingEngine::LeaveLayer(int layer) {
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t source = 0; source < kSourcesPerSide; ++source) {
            SourceState& state = State(side, source);
            // Both tests are needed: a toggled output can outlive its press with the phase Idle,
            // while a deciding source has nothing engaged yet.
            const bool engaged = state.engagement.active && state.engagement.layer == layer;
            const bool deciding = (state.phase == Phase::Deciding || state.phase == Phase::AwaitingSecond ||
                                   state.phase == Phase::Held) &&
                                  state.bindingLayer == layer;
            if (!engaged && !deciding) continue;
            Disengage(state.engagement);
            state.phase = sides_[side].pressedSources[source] ? Phase::Latched : Phase::Idle;
        }
    }
}

// The same source starting the same macro while it runs cancels it. A new run needs a free slot,
// and without one the press does nothing. Steps up to the first wait run at once.
void BindingEngine::StartOrCancelMacro(std::size_t side, std::size_t source, std::uint16_t macro, std::int64_t now) {
    for (MacroRun& run : runs_) {
        if (run.active && run.side == side && run.source == source && run.macro == macro) return EndMacro(run);
    }
    const auto free = std::find_if(runs_.begin(), runs_.end(), [](const MacroRun& run) { return !run.active; });
    if (!keyboardAndMouse_ || free == runs_.end() || macro >= bindings_->macros.size()) return;
    *free = MacroRun{true, static_cast<std::uint8_t>(side), static_cast<std::uint8_t>(source), macro, 0, now, {}, 0};
    AdvanceMacro(*free, now);
}

// Runs the steps that are due. Only Wait moves nextNs, and from the planned time rather than from
// now, so late ticks do not add up: waits of 100 and 50 ms end at 150, even if the first was
// noticed at 130.
void BindingEngine::AdvanceMacro(MacroRun& run, std::int64_t now) {
    const auto& steps = bindings_->macros[run.macro];
    const std::string_view id = SourceIdOf(sides_[run.side].side, run.source);
    while (run.step < steps.size() && run.nextNs <= now) {
        const MacroStep& step = steps[run.step++];
        // What a release undoes; the macro's end releases whatever of it is still held.
        const bool holdable = step.output.kind == ActionKind::Key || step.output.kind == ActionKind::MouseButton ||
                              step.output.kind == ActionKind::GyroHold;
        const auto held = std::find(run.held.begin(), run.held.begin() + static_cast<std::ptrdiff_t>(run.heldCount), step.output);
        const bool isHeld = held != run.held.begin() + static_cast<std::ptrdiff_t>(run.heldCount);
        switch (step.op) {
            case MacroOp::Press:
                // With run.held full, the output is not pressed at all, since the macro's end
                // could not release it.
                if (holdable && (isHeld || run.heldCount == run.held.size())) break;
                Deliver(run.side, run.source, step.output, true, false);
                if (holdable) run.held[run.heldCount++] = step.output;
                break;
            case MacroOp::Release:
                if (!isHeld) break;  // only what this macro pressed
                Deliver(run.side, run.source, step.output, false, false);
                std::rotate(held, held + 1, run.held.begin() + static_cast<std::ptrdiff_t>(run.heldCount));
                --run.heldCount;
                break;
            case MacroOp::Tap:
                if (isHeld) break;
                Deliver(run.side, run.source, step.output, true, false);
                Deliver(run.side, run.source, step.output, false, false);
                break;
            case MacroOp::Text:
                // Characters without a key are skipped. Shift goes down and up around each
                // character that needs it, and nothing enters run.held, as every key is up again
                // before the step ends.
                for (const char c : step.text) {
                    const TypedKey typed = KeyForCharacter(c);
                    if (typed.key == 0) continue;
                    if (typed.shift) sink_.Key(id, kVirtualKeyShift, true, false);
                    sink_.Key(id, typed.key, true, false);
                    sink_.Key(id, typed.key, false, false);
                    if (typed.shift) sink_.Key(id, kVirtualKeyShift, false, false);
                }
                break;
            case MacroOp::Wait: run.nextNs += step.waitNs; break;
            case MacroOp::Wheel:
                for (std::int32_t n = 0; n < std::abs(step.a); ++n) sink_.Wheel(step.a > 0 ? 120 : -120);
                break;
            case MacroOp::Move: sink_.MoveRelative(step.a, step.b); break;
        }
    }
    if (run.step >= steps.size() && run.nextNs <= now) EndMacro(run);  // a last wait still holds
}

void BindingEngine::EndMacro(MacroRun& run) {
    while (run.heldCount > 0) Deliver(run.side, run.source, run.held[--run.heldCount], false, false);
    run.active = false;
}

// Engagement and chord are undone before the state is wiped, as both are read from it. With latch,
// a source still down stays silent until it is released; without, it counts as up even if
// physically pressed.
void BindingEngine::ForgetSource(std::size_t side, std::size_t source, bool latch) {
    SourceState& state = State(side, source);
    Disengage(state.engagement);
    if (state.phase == Phase::InChord) EndChord(state);
    const bool down = sides_[side].pressedSources[source];
    state = SourceState{};
    if (latch && down) state.phase = Phase::Latched;
    if (!latch) sides_[side].pressedSources[source] = false;
}

// Layers held by this side's sources are left with them, but toggled layers stay active. A chord
// partner on the other side ends up Latched.
void BindingEngine::ReleaseSide(std::size_t side) {
    if (side >= 2) return;
    deadlineKnown_ = false;
    if (bindings_) {
        for (MacroRun& run : runs_) {
            if (run.active && run.side == side) EndMacro(run);
        }
        for (std::size_t source = 0; source < kSourcesPerSide; ++source) ForgetSource(side, source, false);
    }
    sides_[side].pressedSources.fill(false);
}

// Must run while bindings_ is still the set the outputs came from. With latch, pressedSources is
// kept and sources still down become Latched, which Reset preserves, so a held button does not
// fire under the new bindings.
void BindingEngine::ReleaseAll(bool latch) {
    deadlineKnown_ = false;
    if (bindings_) {
        for (MacroRun& run : runs_) {
            if (run.active) EndMacro(run);
        }
        for (std::size_t side = 0; side < 2; ++side) {
            for (std::size_t source = 0; source < kSourcesPerSide; ++source) ForgetSource(side, source, latch);
        }
        // Toggled layers hold nothing themselves; leaving them now keeps the next bindings' start clean.
        while (depth_ > 0) PopLayer(stack_[depth_ - 1]);
    }
    if (!latch) {
        for (SideContext& side : sides_) side.pressedSources.fill(false);
    }
}

// Hands out a request once; on false the argument is untouched. Both Change and TickTimed can
// raise one, so it is worth asking after either.
bool BindingEngine::TakeProfileRequest(ProfileRequest& request) {
    if (!profileRequested_) return false;
    profileRequested_ = false;
    request = profileRequest_;
    return true;
}

}  // namespace joycon::webgui
