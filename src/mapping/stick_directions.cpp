/*
 * Resolves a stick position into pressed directions in two stages: the magnitude selects centre,
 * four-way or eight-way, then the angle selects the direction or sector. The mode, direction and
 * sector kept in SideContext from the previous call widen the region that is already held.
 * UpdateStickDirections reads pressedSources but does not write it, so the radial hysteresis
 * depends on the caller storing the returned states there.
 */
#include "mapping/stick_directions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mapping/button_actions.h"

namespace joycon::webgui {
namespace {

constexpr StickDirection kDirections[] = {StickDirection::Up, StickDirection::Down, StickDirection::Left,
                                         StickDirection::Right};

constexpr int kAxisMax = 32767;

enum Direction { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };

struct Pressed {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
};

// fmod keeps the sign of its argument, so a negative remainder is moved up one turn: -27.5 becomes
// 332.5.
double Wrap360(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    return r;
}

int EightWaySector(double theta) {
    // Sector 0 spans the wrap at 0 degrees, so it is tested first. The loop can then compare upper
    // bounds alone, each belonging to the lower sector: 67.5 gives 1, and what lies above 292.5 is
    // 7.
    if (theta <= 22.5 || theta > 337.5) return 0;
    constexpr double kUpperBounds[] = {67.5, 112.5, 157.5, 202.5, 247.5, 292.5};
    for (int s = 0; s < 6; ++s) {
        if (theta <= kUpperBounds[s]) return s + 1;
    }
    return 7;
}

int FourWayDirection(double theta) {
    if (theta > 45 && theta <= 135) return kUp;
    if (theta > 135 && theta <= 225) return kLeft;
    if (theta > 225 && theta <= 315) return kDown;
    return kRight;
}

double FourWayCentre(int direction) {
    constexpr double kCentres[] = {90, 0, 270, 180};  // up, right, down, left
    return kCentres[direction];
}

int SectorOf(int direction) {
    constexpr int kSectors[] = {2, 0, 6, 4};  // up, right, down, left
    return kSectors[direction];
}

// Odd sectors are the diagonals and press two neighbouring directions; even ones press a single
// direction.
Pressed EightWayPressed(int sector) {
    Pressed p;
    p.right = sector == 7 || sector == 0 || sector == 1;
    p.up = sector == 1 || sector == 2 || sector == 3;
    p.left = sector == 3 || sector == 4 || sector == 5;
    p.down = sector == 5 || sector == 6 || sector == 7;
    return p;
}

}  // namespace

void ClampStickConfig(StickConfig& stick) {
    stick.deadzone = std::clamp(stick.deadzone, 0, kAxisMax);
    stick.hysteresis = std::clamp(stick.hysteresis, 0, kAxisMax);
    // Needs the deadzone already clamped: it is the lower bound here, and std::clamp is undefined
    // when the lower bound exceeds the upper.
    stick.diagonalUnlockRadius = std::clamp(stick.diagonalUnlockRadius, stick.deadzone, kAxisMax);
    stick.fourWayHysteresisDegrees = std::clamp(stick.fourWayHysteresisDegrees, 0.0, 45.0);
    stick.eightWayHysteresisDegrees = std::clamp(stick.eightWayHysteresisDegrees, 0.0, 22.5);
}

bool AngleInArc(double centre, double halfWidth, double theta) {
    const double lo = Wrap360(centre - halfWidth);
    const double hi = Wrap360(centre + halfWidth);
    // When the arc crosses 0 the wrapped ends swap order: centre 0 with half-width 27.5 gives lo
    // 332.5 and hi 27.5, and an angle need only satisfy one of them.
    if (hi >= lo) return lo <= theta && theta <= hi;
    return theta >= lo || theta <= hi;
}

double StickAngleDegrees(int x, int y) {
    return Wrap360(std::atan2(-static_cast<double>(y), static_cast<double>(x)) * 180.0 / std::numbers::pi);
}

std::array<bool, 4> UpdateStickDirections(SideContext& side, const StickConfig& stick) {
    const int dz = std::clamp(stick.deadzone, 0, kAxisMax);
    const int hy = std::clamp(stick.hysteresis, 0, kAxisMax);
    bool held = false;
    for (const StickDirection d : kDirections) held = held || side.pressedSources[StickSourceIndex(d)];
    // With deadzone 8000 and hysteresis 1000, a stick at rest must reach 9000 to press, and a held
    // one releases below 8000. The cap keeps full deflection along one axis able to press.
    const int threshold = held ? dz : std::min(dz + hy, kAxisMax);

    const bool left = side.side == transport::JoyConSide::Left;
    const int x = left ? side.report.stickLX : side.report.stickRX;
    const int y = left ? side.report.stickLY : side.report.stickRY;
    // Squared as doubles, because two axes near full scale bring the sum close to the limit of a
    // 32-bit int.
    const int magnitude = static_cast<int>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));

    Pressed pressed;
    if (magnitude < threshold) {
        // Forgetting the direction at the centre lets the next deflection resolve by its angle
        // alone.
        side.fourWayDirection = -1;
        side.eightWaySector = -1;
        side.diagonalMode = false;
    } else {
        const double theta = StickAngleDegrees(x, y);
        const int unlockRadius = std::max(threshold, stick.diagonalUnlockRadius);
        // Eight-way mode is left at a smaller radius than it is entered: with deadzone 8000,
        // unlock radius 20000 and hysteresis 1000 it starts at 20000 and ends below 19000.
        const int keepRadius = std::max(dz, std::max(stick.diagonalUnlockRadius - hy, 0));
        const bool eightWay = side.diagonalMode ? magnitude >= keepRadius : magnitude >= unlockRadius;
        if (eightWay) {
            int sector = EightWaySector(theta);
            const int previous = side.eightWaySector;
            // The old sector holds until the angle leaves its widened arc: with 5 degrees of
            // hysteresis, sector 0 still holds at 25 and gives way to sector 1 at 28.
            if (previous >= 0 && previous != sector &&
                AngleInArc(45.0 * previous, 22.5 + stick.eightWayHysteresisDegrees, theta)) {
                sector = previous;
            }
            side.eightWaySector = sector;
            side.diagonalMode = true;
            side.fourWayDirection = -1;
            pressed = EightWayPressed(sector);
        } else {
            int direction = FourWayDirection(theta);
            const int previous = side.fourWayDirection;
            if (previous >= 0 && previous != direction &&
                AngleInArc(FourWayCentre(previous), 45.0 + stick.fourWayHysteresisDegrees, theta)) {
                direction = previous;
            }
            side.fourWayDirection = direction;
            side.diagonalMode = false;
            // Seeds the sector hysteresis for a later move into eight-way mode, so a stick held up
            // starts from sector 2.
            side.eightWaySector = SectorOf(direction);
            pressed.up = direction == kUp;
            pressed.right = direction == kRight;
            pressed.down = direction == kDown;
            pressed.left = direction == kLeft;
        }
    }

    // This order matches kDirections, not the Direction enum.
    return {pressed.up, pressed.down, pressed.left, pressed.right};
}

}  // namespace joycon::webgui
