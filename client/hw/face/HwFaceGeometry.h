#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvane::hw
{

/** Angles on the face are degrees clockwise from 12 o'clock; drawing wants radians. */
constexpr float degToRad = juce::MathConstants<float>::pi / 180.0f;

/** Rounds halves to the even neighbour, as everywhere on the face; 0 for a value that is not finite. */
int roundEven (double x);

/** The point at a distance from a centre, at an angle in degrees clockwise from 12 o'clock. */
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float degrees);

} // namespace orvane::hw
