#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace zqtest
{

/** A steady two-tone programme and a key that is silent for its first half second, then loud (noise on the left,
    a 1 kHz tone on the right): one second of each at the rate. */
inline void makeDuckingSignals (double rate, int seed, juce::AudioBuffer<float>& programme,
                                juce::AudioBuffer<float>& key)
{
    const int length = (int) rate;
    programme.setSize (2, length);
    key.setSize (2, length);
    juce::Random random (seed);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        programme.setSample (0, i, 0.3f * (float) std::sin (2.0 * M_PI * 220.0 * t));
        programme.setSample (1, i, 0.3f * (float) std::sin (2.0 * M_PI * 330.0 * t));
        const float loud = t >= 0.5 ? 0.7f : 0.0f;
        key.setSample (0, i, loud * (random.nextFloat() - 0.5f));
        key.setSample (1, i, loud * (float) std::sin (2.0 * M_PI * 1000.0 * t));
    }
}

} // namespace zqtest
