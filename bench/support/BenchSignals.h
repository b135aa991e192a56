#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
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

/** Pink noise (white noise through a three-pole 1/f approximation) scaled to the given peak, the same for a seed. */
template <typename Sample = double> std::vector<Sample> pinkNoise (size_t length, double peak, uint32_t seed)
{
    std::vector<double> x (length);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, largest = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double white = (double) (seed >> 8) / (double) (1u << 23) - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        x[i] = b0 + b1 + b2 + white * 0.1848;
        largest = std::max (largest, std::abs (x[i]));
    }
    std::vector<Sample> scaled (length);
    for (size_t i = 0; i < length; ++i)
        scaled[i] = (Sample) (x[i] * peak / largest);
    return scaled;
}

} // namespace zqbench
