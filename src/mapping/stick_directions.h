#pragma once
// The analogue stick as four direction sources: centre, four-way and eight-way resolution with
// radial and angular hysteresis, so that a stick held on a boundary does not chatter.

#include <array>

#include "config/app_config.h"
#include "mapping/side_context.h"

namespace joycon::webgui {

// Clamps the numbers of a stick setting into the ranges in force, as the configuration reader does.
void ClampStickConfig(StickConfig& stick);

// Whether theta (0 <= theta < 360) lies on the arc centred on centre with the given half-width;
// bounds are inclusive and the arc may cross 0 degrees.
bool AngleInArc(double centre, double halfWidth, double theta);

// Stick angle in degrees, 0 <= result < 360: 0 right, 90 up, 180 left, 270 down (y grows downwards).
double StickAngleDegrees(int x, int y);

// Evaluates the side's stick from its latest report: whether each direction source is pressed
// (up, down, left, right, in that order), with the hysteresis of the directions held now.
std::array<bool, 4> UpdateStickDirections(SideContext& side, const StickConfig& stick);

}  // namespace joycon::webgui
