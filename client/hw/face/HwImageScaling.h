#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvane::hw
{

/** Scales a picture down by halving steps (2 x 2 box filters) before the last resampling, so fine detail
    averages instead of aliasing. A null image for a null source or an empty size. */
juce::Image smoothlyScaled (const juce::Image& source, int width, int height);

} // namespace orvane::hw
