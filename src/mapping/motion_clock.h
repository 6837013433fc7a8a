#pragma once
// How much time a motion sample covers. Controllers stamp their motion block with a 16-bit
// counter of unknown tick length; the clock learns that length against the receive time and then
// integrates with the stamps, which do not carry the radio's jitter. Until then, and for any stamp
// step that does not fit, the receive time is used.

#include <cstdint>

namespace joycon::webgui {

class MotionClock {
public:
    // The longest step one report may cover: after a pause or a burst of lost reports the motion
    // resumes instead of jumping by the whole gap.
    static constexpr double kMaxStepSeconds = 0.1;

    // Seconds since the previous report; 0 for the first report and for a repeated one.
    double Step(std::uint16_t stamp, std::int64_t receiveNs);
    void Reset() { *this = MotionClock{}; }
    bool UsesStamp() const { return ticksPerSecond_ > 0; }

private:
    bool started_ = false;
    std::uint16_t lastStamp_ = 0;
    std::int64_t lastReceiveNs_ = 0;
    double ticksPerSecond_ = 0;  // 0 until learned
    double windowTicks_ = 0;
    double windowSeconds_ = 0;
    int windowSteps_ = 0;
};

}  // namespace joycon::webgui
