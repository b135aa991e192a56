/*
 * Rounding and circle geometry shared by the face drawing code.
 */
#include "client/hw/face/HwFaceGeometry.h"

#include <cmath>

namespace orvane::hw
{

int roundEven (double x)
{
    if (!std::isfinite (x))
        return 0;
    return static_cast<int> (std::nearbyint (juce::jlimit (-2.0e9, 2.0e9, x)));
}

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float degrees)
{
    const auto a = degrees * degToRad;
    // Sine goes to x and minus cosine to y, so 0 degrees points straight up and 90 points right,
    // because screen y grows downward.
    return {centre.x + radius * std::sin (a), centre.y - radius * std::cos (a)};
}

} // namespace orvane::hw
