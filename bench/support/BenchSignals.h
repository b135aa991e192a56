#pragma once

#include <cmath>
#include <vector>

namespace zqbench
{

/** A 220 Hz tone with a little 3.3 kHz on top, at 48 kHz. */
template <typename Sample = double> std::vector<Sample> tone (size_t length, double amplitude)
{
    std::vector<Sample> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (Sample) (amplitude * (0.8 * std::sin (2.0 * M_PI * 220.0 * (double) i / 48000.0) +
                                      0.2 * std::sin (2.0 * M_PI * 3300.0 * (double) i / 48000.0)));
    return x;
}

} // namespace zqbench
