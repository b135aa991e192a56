#include "unit/DiDedPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Normalised values in unit order: threshold, compression, outputGain, mix, scHighpass, quality.
using Values = std::vector<float>;

// A programme that never exceeds -1 dBFS: a 100 Hz sine on the left; on the right a 1 kHz tone and noise whose
// level jumps every 100 ms, so attack and release both run.
void fillProgramme (std::vector<float>& left, std::vector<float>& right, double rate)
{
    const double peak = std::pow (10.0, -1.0 / 20.0);
    uint32_t seed = 12345u;
    for (size_t i = 0; i < left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = ((double) (seed >> 8) / (double) (1u << 24)) * 2.0 - 1.0;
        const double t = (double) i / rate;
        const double level = ((i / (size_t) (rate / 10.0)) % 2 == 0) ? 1.0 : 0.1;
        left[i] = (float) (peak * std::sin (2.0 * M_PI * 100.0 * t));
        right[i] = (float) (peak * level * (0.6 * std::sin (2.0 * M_PI * 1000.0 * t) + 0.4 * noise));
    }
}

uint64_t fnv1a (uint64_t hash, float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    for (int b = 0; b < 4; ++b)
    {
        hash ^= (bits >> (8 * b)) & 0xffu;
        hash *= 1099511628211ull;
    }
    return hash;
}

uint64_t renderChecksum (Values values, double rate, int block)
{
    values.resize (dided::DiDedPort::kValueCount, 0.0f); // the internal key
    dided::DiDedPort port;
    port.prepare (rate, block);
    std::vector<float> left ((size_t) rate), right ((size_t) rate);
    fillProgramme (left, right, rate);
    for (size_t start = 0; start < left.size(); start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, left.size() - start);
        port.apply (values.data());
        port.process (left.data() + start, right.data() + start, n);
    }
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < left.size(); ++i)
        hash = fnv1a (fnv1a (hash, left[i]), right[i]);
    return hash;
}
} // namespace

// Below the saturation's rails nothing may change: these checksums were taken from the engine as it was before
// the rails, the input guards and the glides existed.
TEST (HotInput, RendersBelowTheRailsAreBitIdenticalToTheEngineBeforeThem)
{
    struct Case
    {
        Values values;
        double rate;
        int block;
        uint64_t checksum;
    };
    const Case cases[] = {
        {{1.0f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f}, 48000.0, 512, 2002408908432286801ull},
        {{0.6875f, 0.75f, 0.6f, 1.0f, 0.3f, 0.0f}, 48000.0, 512, 4913332934749705360ull},
        {{0.6875f, 0.75f, 0.6f, 1.0f, 0.3f, 1.0f}, 48000.0, 333, 3492932071857625355ull},
        {{0.6f, 1.0f, 0.5f, 0.3f, 1.0f, 1.0f}, 96000.0, 4096, 16189202366188420473ull},
        {{0.8f, 0.3f, 0.4f, 0.7f, 0.1f, 0.0f}, 44100.0, 64, 255661715863376539ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ (renderChecksum (c.values, c.rate, c.block), c.checksum) << "rate " << c.rate << " block " << c.block;
}

namespace
{
// The loudest the compressed part can be, from the saturation's rails and the half-band taps. With the argument
// held within +-kSatRail, sat runs from sat(-rail) = -1.532 to sat(rail) = 2.6475.
struct Bounds
{
    double once, twice;
};

Bounds derivedBounds()
{
    using dud::Engine;
    const double low = Engine::saturate (-dud::kSatRail), high = Engine::saturate (dud::kSatRail);
    double positive = 0.0, negative = 0.0; // the edge taps (all but the centre) by sign
    for (int m = 0; m < 32; ++m)
        (dud::kHalfbandEdge[m] > 0.0 ? positive : negative) += 2.0 * std::abs (dud::kHalfbandEdge[m]);

    // 1x: the gain (at most 1) times sat of a held argument.
    const double once = high;
    // 2x: the interpolator's real-sample phase is its centre tap, 0.5 s, inside the rails; its in-between phase
    // may reach past them and is held. The decimator's output is 0.5 times the first (made up by 2) plus the edge
    // taps over the second (made up by 2), each at its worst sign.
    const double centre = 2.0 * Engine::saturate (0.5 * high);
    const double twice = 0.5 * centre + positive * 2.0 * high + negative * 2.0 * -low;
    return {once, twice};
}
} // namespace

TEST (HotInput, CompressedPartStaysUnderTheDerivedBound)
{
    // Bounds for 0 dB output gain: 1x 2.6475 (+8.46 dBFS), 2x 7.84 (+17.9 dBFS) for any input whatever; a sine
    // at 2x stays far lower (about +9.5 dBFS), since only the interpolator's in-between phase meets the rails.
    const auto bounds = derivedBounds();
    EXPECT_NEAR (bounds.once, 2.6475, 1e-4);
    EXPECT_NEAR (bounds.twice, 7.84, 0.01);

    const double rate = 48000.0;
    const int n = 12000;
    for (bool noise : {false, true})
        for (double levelDb : {0.0, 6.0, 12.0, 24.0, 40.0})
            for (double polarity : {1.0, -1.0})
                for (bool twice : {false, true})
                    for (double mix : {1.0, 0.3})
                    {
                        std::vector<double> in ((size_t) n), outL ((size_t) n), outR ((size_t) n);
                        const double amplitude = polarity * std::pow (10.0, levelDb / 20.0);
                        uint32_t seed = 7u;
                        for (int i = 0; i < n; ++i)
                        {
                            seed = seed * 1664525u + 1013904223u;
                            in[(size_t) i] = amplitude * (noise ? ((seed >> 31) != 0 ? 1.0 : -1.0)
                                                                : std::sin (2.0 * M_PI * 100.0 * i / rate));
                        }

                        dud::Engine engine;
                        engine.sampleRate = rate;
                        engine.reset();
                        engine.threshold = 1.0; // 0 dB: no gain reduction, the worst case
                        engine.oversample = twice;
                        engine.mix = mix;
                        for (int start = 0; start < n; start += 500)
                            engine.process (in.data() + start, in.data() + start, outL.data() + start,
                                            outR.data() + start, 500);

                        const int latency = twice ? 64 : 0;
                        double loudest = 0.0;
                        for (int i = 0; i < n; ++i)
                        {
                            ASSERT_TRUE (std::isfinite (outL[(size_t) i]));
                            const double dry = i >= latency ? in[(size_t) (i - latency)] : 0.0;
                            loudest = std::max (loudest, std::abs (outL[(size_t) i] - (1.0 - mix) * dry));
                        }
                        const double bound = mix * (twice ? bounds.twice : bounds.once) + 1e-9;
                        EXPECT_LE (loudest, bound) << (noise ? "noise " : "sine ") << levelDb << " dBFS, polarity "
                                                   << polarity << (twice ? ", 2x" : ", 1x") << ", mix " << mix;
                        if (!noise && !twice && levelDb >= 12.0 && mix == 1.0)
                        {
                            EXPECT_GT (loudest, 0.95 * bound); // the 1x bound is reached, not just respected
                        }
                    }
}

TEST (HotInput, StateThatIsNotFiniteDoesNotOutliveItsBlock)
{
    // A double beyond the float range rounds to infinity inside the engine and poisons the colour filter within
    // its block; the block's end clears it, and the next block is clean.
    for (bool twice : {false, true})
    {
        dud::Engine engine;
        engine.reset();
        engine.oversample = twice;
        std::vector<double> in (256), outL (256), outR (256);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.5 * std::sin (0.05 * (double) i);
        in[100] = 1e300;
        engine.process (in.data(), in.data(), outL.data(), outR.data(), 256);
        in[100] = 0.0;
        for (int block = 0; block < 4; ++block)
        {
            engine.process (in.data(), in.data(), outL.data(), outR.data(), 256);
            for (double x : outL)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 3.0) << (twice ? "2x" : "1x");
        }
        EXPECT_TRUE (std::isfinite (engine.lastGainChangeDb()) && std::isfinite (engine.envelopeValue()));
    }
}
