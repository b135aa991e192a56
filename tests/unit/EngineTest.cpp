/*
 * Drives dud::Engine from the outside. Each test builds an engine through prepared, which sets the
 * rate, calls reset and only then writes the normalised controls. It then feeds stereo sine or
 * noise buffers through run in fixed-size blocks. Last, it reads either the output buffers or the
 * engine's state getters such as lastGainChangeDb. Signal holds one test's input and output
 * channels so run can fill the outputs in place, and sine and rms generate and measure the signals
 * the checks use.
 */
#include "unit/DudEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Sample rate used by every helper; at 48000 a block of 48 samples is 1 ms and 24000 samples are
// half a second.
constexpr double rate = 48000.0;

struct Signal
{
    Signal (std::vector<double> left, std::vector<double> right)
        : inL (std::move (left))
        , inR (std::move (right))
    {
    }

    std::vector<double> inL, inR, outL, outR;
};

// Sample i is sin(2π·hz·(start+i)/rate), so start lets a later buffer continue the same phase.
std::vector<double> sine (double hz, double amplitude, int n, int start = 0)
{
    std::vector<double> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * std::sin (2.0 * M_PI * hz * (start + i) / rate);
    return x;
}

// Cuts the buffers into block-sized pieces with a shorter last piece, so the engine's state must
// carry across calls. For example, 4096 samples in blocks of 100 give forty pieces of 100 and one
// of 96. The outputs are zeroed first and sized to the left input.
void run (dud::Engine& engine, Signal& r, int block = 512)
{
    const int n = (int) r.inL.size();
    r.outL.assign ((size_t) n, 0.0);
    r.outR.assign ((size_t) n, 0.0);
    for (int start = 0; start < n; start += block)
    {
        const int count = std::min (block, n - start);
        engine.process (r.inL.data() + start, r.inR.data() + start, r.outL.data() + start, r.outR.data() + start,
                        count);
    }
}

// Converts plain units to the normalised controls. Threshold maps -96 dB to 0 and 0 dB to 1, so
// -60 dB gives 36/96 = 0.375. Ratio maps 1:1 to 0 and 100:1 to 1 through a fourth root, so 4:1
// gives (3/99)^0.25 ≈ 0.417. reset runs with sampleRate already set and before the controls are
// written.
dud::Engine prepared (double thresholdDb, double ratio, bool oversample = false, double mix = 1.0)
{
    dud::Engine engine;
    engine.sampleRate = rate;
    engine.reset();
    engine.threshold = (thresholdDb + 96.0) / 96.0;
    engine.ratio = std::pow ((ratio - 1.0) / 99.0, 0.25);
    engine.oversample = oversample;
    engine.mix = mix;
    return engine;
}

// Root mean square of the samples from index from to the end, used to skip the settling part of a
// render.
double rms (const std::vector<double>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}
} // namespace

TEST (Engine, DetectorReadsItsCurvesAndSurvivesBadInput)
{
    using dud::Engine;
    EXPECT_EQ (Engine::detect (0.0), 0.0);
    EXPECT_EQ (Engine::detect (std::nan ("")), 0.0);
    // Inputs past the curve's end, including ±infinity and -1e30, clamp to entry 199 of the curve
    // for their sign, and NaN yields 0.
    EXPECT_EQ (Engine::detect (1.4), (double) dud::kDetPosBits[199]);
    EXPECT_EQ (Engine::detect (-1.4), (double) dud::kDetNegBits[199]);
    EXPECT_EQ (Engine::detect (-1e30), (double) dud::kDetNegBits[199]);
    EXPECT_EQ (Engine::detect (INFINITY), (double) dud::kDetPosBits[199]);
    // Halfway between two entries of the negative curve.
    const double v = -(10.5 / dud::kDetIndexScale);
    // The index is |x| times kDetIndexScale with linear interpolation between neighbours, so an
    // index of 10.5 lands midway between entries 10 and 11.
    EXPECT_NEAR (Engine::detect (v), 0.5 * (dud::kDetNegBits[10] + dud::kDetNegBits[11]), 1e-9);
    // The detector listens mainly to negative half-waves.
    EXPECT_GT (Engine::detect (-0.5), 10.0 * std::abs (Engine::detect (0.5)));
}

TEST (Engine, SilenceLeavesNoGainChangeAndOnlyTheOffset)
{
    // The loud half second at a -60 dB threshold builds up gain reduction first, so the silent
    // part shows that it is released all the way back to zero.
    auto engine = prepared (-60.0, 4.0);
    Signal loud{sine (1000, 0.5, 24000), sine (1000, 0.5, 24000)};
    run (engine, loud);
    ASSERT_LT (engine.lastGainChangeDb(), -3.0);

    // Three seconds of silence, of which only the last second, from sample 96000 on, is checked.
    Signal silent{std::vector<double> (144000, 0.0), std::vector<double> (144000, 0.0)};
    run (engine, silent);
    EXPECT_EQ (engine.lastGainChangeDb(), 0.0);
    // Once the colour filter has rung out (a few hundred ms) only the alternating offset is left.
    for (size_t i = 96000; i < silent.outL.size(); ++i)
        ASSERT_LE (std::abs (silent.outL[i]), 1e-12) << i;
}

TEST (Engine, MixZeroIsTheDryInputDelayedAtTwiceTheRate)
{
    for (const bool twice : {false, true})
    {
        // A -80 dB threshold at 100:1 would reduce the gain heavily, so an output equal to the
        // input proves the wet path is fully left out at mix 0.
        auto engine = prepared (-80.0, 100.0, twice, 0.0);
        engine.outputGain = 1.0; // +20 dB on the wet part must not matter
        Signal r{sine (440, 0.8, 4096), sine (300, 0.6, 4096)};
        // Blocks of 100 do not divide the buffer evenly, so the dry delay has to carry across
        // calls.
        run (engine, r, 100);
        // The dry signal is delayed only when oversampling, and its first lag output samples are
        // zeros.
        const int lag = twice ? dud::kOversampledDelay : 0;
        for (int i = 0; i < lag; ++i)
            ASSERT_LE (std::abs (r.outL[(size_t) i]), 1e-12);
        for (size_t i = (size_t) lag; i < r.outL.size(); ++i)
        {
            ASSERT_NEAR (r.outL[i], r.inL[i - (size_t) lag], 1e-12) << "2x " << twice << " at " << i;
            ASSERT_NEAR (r.outR[i], r.inR[i - (size_t) lag], 1e-12);
        }
    }
}

TEST (Engine, WetPathLinesUpWithTheDryPathAtTwiceTheRate)
{
    // No gain change, full wet: the oversampled path must be late by exactly the dry lines' 64 samples.
    auto engine = prepared (0.0, 1.0, true);
    std::vector<double> noise (8192);
    // Linear congruential generator; the top 24 bits of each state map to uniform values in
    // [-0.05, 0.05).
    unsigned state = 12345;
    for (auto& x : noise)
    {
        state = state * 1664525u + 1013904223u;
        x = 0.1 * ((double) (state >> 8) / (double) (1u << 24) - 0.5);
    }
    Signal r{noise, noise};
    run (engine, r);
    int bestLag = -1;
    double best = -1.0;
    // Cross-correlates output against input for lags 0 to 127, skipping the first 2048 samples;
    // the lag with the largest sum is the wet path's delay.
    for (int lag = 0; lag < 128; ++lag)
    {
        double sum = 0.0;
        for (size_t i = 2048; i < r.outL.size(); ++i)
            sum += r.outL[i] * r.inL[i - (size_t) lag];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ (bestLag, dud::kOversampledDelay);
}

TEST (Engine, HundredToOneHoldsTheOutputNearlyFlat)
{
    // Returns the output level in dBFS over the last quarter second (from sample 36000 of 48000)
    // and the final gain change, so the detector has settled before measuring.
    auto outputRms = [] (double ratio, double amplitude)
    {
        auto engine = prepared (-70.0, ratio);
        Signal r{sine (1000, amplitude, 48000), sine (1000, amplitude, 48000)};
        run (engine, r);
        return std::make_pair (20.0 * std::log10 (rms (r.outL, 36000)), engine.lastGainChangeDb());
    };

    const auto [quietOut, quietGr] = outputRms (100.0, 0.25);
    const auto [loudOut, loudGr] = outputRms (100.0, 0.5);
    EXPECT_LT (loudGr, quietGr - 5.0);              // 6 dB more input, about 6 dB more gain reduction
    EXPECT_LT (std::abs (loudOut - quietOut), 1.0); // and the output hardly moves

    const auto [unityQuiet, unityGr] = outputRms (1.0, 0.25);
    const auto [unityLoud, unityLoudGr] = outputRms (1.0, 0.5);
    EXPECT_EQ (unityGr, 0.0);
    EXPECT_EQ (unityLoudGr, 0.0);
    EXPECT_NEAR (unityLoud - unityQuiet, 6.02, 0.3); // 1:1 passes level changes through
}

TEST (Engine, GainReductionSlowsTheAttack)
{
    // The attack time grows by 12 ms per dB of gain reduction, so deep compression settles later.
    auto settleTime = [] (double thresholdDb)
    {
        auto engine = prepared (thresholdDb, 100.0);
        Signal r{sine (1000, 0.5, 48000), sine (1000, 0.5, 48000)};
        std::vector<double> gr;
        // Each 48-sample block is 1 ms, so the index of the first reading within 90 % of the final
        // reduction is the settling time in ms; gain changes are negative, hence the <= test.
        for (int start = 0; start < 48000; start += 48)
        {
            r.outL.resize (48000);
            r.outR.resize (48000);
            engine.process (r.inL.data() + start, r.inR.data() + start, r.outL.data() + start, r.outR.data() + start,
                            48);
            gr.push_back (engine.lastGainChangeDb());
        }
        const double final = gr.back();
        for (size_t k = 0; k < gr.size(); ++k)
            if (gr[k] <= 0.9 * final)
                return (double) k;
        return (double) gr.size();
    };
    EXPECT_GT (settleTime (-80.0), 2.0 * settleTime (-40.0));
}

TEST (Engine, KneeIsAQuarterOfTheThresholdDistance)
{
    struct Case
    {
        double thresholdDb, low, high;
        bool soft;
    };
    // Expected knee edges sit a quarter of the threshold's distance from 0 dB, centred on the
    // threshold. For example, -40 dB gives a 10 dB knee from -45 to -35, while at 0 dB the knee
    // has no width and is hard.
    const Case cases[] = {{0.0, 0.0, 0.0, false}, {-40.0, -45.0, -35.0, true}, {-96.0, -108.0, -84.0, true}};
    for (const auto& c : cases)
    {
        auto engine = prepared (c.thresholdDb, 4.0);
        Signal r{sine (100, 0.1, 64), sine (100, 0.1, 64)};
        run (engine, r);
        EXPECT_NEAR (engine.kneeLowDb(), c.low, 1e-9);
        EXPECT_NEAR (engine.kneeHighDb(), c.high, 1e-9);
        EXPECT_EQ (engine.kneeWidthDb() > 0.0, c.soft);
    }
}

TEST (Engine, ResetStartsAtTenToOneAndDynamicsResetKeepsTheFilters)
{
    auto engine = prepared (-40.0, 4.0);
    EXPECT_EQ (engine.ratioState(), 10.0);
    EXPECT_EQ (engine.thresholdStateDb(), 0.0);
    // These coefficients decay to 1 % over 10 ms (480 samples) for attack and over 100 ms (4800
    // samples) for release at 48 kHz.
    EXPECT_NEAR (engine.attackCoefficient(), std::pow (0.01, 1.0 / (10.0 * rate * 0.001)), 1e-15);
    EXPECT_NEAR (engine.releaseCoefficient(), std::pow (0.01, 1.0 / (100.0 * rate * 0.001)), 1e-15);

    Signal r{sine (1000, 0.5, 4800), sine (1000, 0.5, 4800)};
    run (engine, r);
    // After 0.1 s of signal the ratio state has moved from its reset value of 10 to the 4:1 set
    // through prepared.
    EXPECT_NEAR (engine.ratioState(), 4.0, 1e-9);
    ASSERT_LT (engine.lastGainChangeDb(), 0.0);

    engine.resetDynamics();
    EXPECT_EQ (engine.lastGainChangeDb(), 0.0);
    EXPECT_EQ (engine.envelopeValue(), 0.0);
    EXPECT_EQ (engine.ratioState(), 10.0);

    // The colour filter still rings from before: its first output after the reset is not the fresh one.
    auto fresh = prepared (-40.0, 4.0);
    // b copies a's 8 silent samples, so any difference in the first output can only come from
    // filter state kept through resetDynamics.
    Signal a{std::vector<double> (8, 0.0), std::vector<double> (8, 0.0)}, b = a;
    run (engine, a);
    run (fresh, b);
    EXPECT_NE (a.outL[0], b.outL[0]);
}
