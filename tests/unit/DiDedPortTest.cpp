/*
 * Unit tests for dided::DiDedPort. apply takes an array of normalised control values and turns
 * them into settings of the port's dud::Engine, and process runs float blocks through it. The
 * tests pin the calibration and clamping of threshold, ratio and side-chain filter; the reference
 * mode that passes values and output straight through; latency chosen by quality at apply;
 * chunking of blocks longer than prepared; and what stop resets. The call order is prepare, apply,
 * then process.
 */
#include "unit/DiDedPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Normalised values in unit order: threshold, compression, outputGain, mix, scHighpass, quality, scSource.
std::vector<float> values (float threshold, float compression, float scHighpass = 0.0f, float quality = 0.0f)
{
    // outputGain is fixed at 0.5, mix at 1.0 and scSource at 0.
    return {threshold, compression, 0.5f, 1.0f, scHighpass, quality, 0.0f};
}

std::vector<float> tone (int n, float amplitude, double hz)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * hz * i / 48000.0);
    return x;
}
} // namespace

TEST (DiDedPort, CalibratesAndClampsTheControls)
{
    struct Case
    {
        float threshold, compression, scHighpass;
        double engineThreshold, engineRatio, engineFilter;
    };
    // Compression (3/99)^0.25 gives 1 + 99·3/99 = 4:1 before calibration. That ratio is scaled by
    // 1.00686, capped at 100 and mapped back to a position.
    const double ratioFour = std::pow ((std::min (4.0 * 1.00686, 100.0) - 1.0) / 99.0, 0.25);
    // Compression 0.5 gives 1 + 99·0.0625 = 7.1875:1; times 1.00686 that is about 7.237:1, mapped
    // back as ((R − 1)/99)^0.25.
    const double ratioAtHalf =
        std::pow ((1.0 + 99.0 * std::pow (0.5, 4.0)) * 1.00686 - 1.0, 0.25) / std::pow (99.0, 0.25);
    // Threshold maps to 96 t − 96 dB plus 0.245 dB, clamped to −96..0 and mapped back: t = 0.5
    // gives −47.755 dB, stored as 48.245/96. The filter maps to 480 h + 20 Hz, times 0.99628: h =
    // 0.5 gives 260 Hz, which becomes about 259.03 Hz.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0, 1.0, (500.0 * 0.99628 - 20.0) / 480.0}, // 0 dB and 100:1 stay put after the clamps
        {0.0f, 0.0f, 0.0f, (0.245) / 96.0, std::pow (0.00686 / 99.0, 0.25), 0.0}, // -95.755 dB, 1.00686:1, 20 Hz
        {0.5f, 0.5f, 0.5f, (48.0 + 0.245) / 96.0, ratioAtHalf, (260.0 * 0.99628 - 20.0) / 480.0},
        {0.75f, (float) std::pow (3.0 / 99.0, 0.25), 0.0f, (72.0 + 0.245) / 96.0, ratioFour, 0.0},
    };

    for (const auto& c : cases)
    {
        dided::DiDedPort port;
        port.prepare (48000.0, 64);
        const auto v = values (c.threshold, c.compression, c.scHighpass);
        port.apply (v.data());
        // The engine holds positions again, so each setting is checked to 1e-6.
        EXPECT_NEAR (port.getEngine().threshold, c.engineThreshold, 1e-6) << c.threshold;
        EXPECT_NEAR (port.getEngine().ratio, c.engineRatio, 1e-6) << c.compression;
        EXPECT_NEAR (port.getEngine().sidechainFilter, c.engineFilter, 1e-6) << c.scHighpass;
    }
}

TEST (DiDedPort, ReferenceModeSkipsTheCalibration)
{
    dided::DiDedPort port;
    // Reference mode is set before prepare.
    port.setReference (true);
    EXPECT_TRUE (port.isReference());
    port.prepare (48000.0, 64);
    const auto v = values (0.3f, 0.6f, 0.2f);
    port.apply (v.data());
    // The values reach the engine unchanged and are compared exactly.
    EXPECT_EQ (port.getEngine().threshold, 0.3f);
    EXPECT_EQ (port.getEngine().ratio, 0.6f);
    EXPECT_EQ (port.getEngine().sidechainFilter, 0.2f);

    // In reference mode the output is the engine's, untouched by the output stage.
    auto input = tone (256, 0.5f, 1000.0);
    auto left = input, right = input;
    port.process (left.data(), right.data(), 256);

    dud::Engine engine;
    engine.reset();
    engine.threshold = 0.3f;
    engine.ratio = 0.6f;
    engine.sidechainFilter = 0.2f;
    // The engine works in doubles. The same mono input feeds both of its channels, as left and
    // right held the same tone.
    std::vector<double> in (input.begin(), input.end()), outL (256), outR (256);
    engine.process (in.data(), in.data(), outL.data(), outR.data(), 256);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ (left[i], (float) outL[i]) << i;
}

TEST (DiDedPort, QualityDecidesTheLatencyAtApply)
{
    dided::DiDedPort port;
    port.prepare (48000.0, 512);
    // Before any apply the port reports no latency, whatever block size it was prepared for.
    EXPECT_EQ (port.latencySamples(), 0);
    // Quality is index 5, and 1.0 selects 2x, which reports 64 samples.
    auto v = values (1.0f, 0.5f, 0.0f, 1.0f);
    port.apply (v.data());
    EXPECT_EQ (port.latencySamples(), 64);
    v[5] = 0.0f;
    port.apply (v.data());
    EXPECT_EQ (port.latencySamples(), 0);
}

TEST (DiDedPort, LongBlocksRunInChunksWithTheSameResult)
{
    const auto input = tone (5000, 0.7f, 220.0);
    const auto v = values (0.4f, 0.8f, 0.1f, 1.0f);

    // Each render prepares a fresh port with a different maximum block and processes the 5000
    // samples in one call.
    auto render = [&] (int preparedBlock)
    {
        dided::DiDedPort port;
        port.prepare (48000.0, preparedBlock);
        port.apply (v.data());
        auto left = input, right = input;
        port.process (left.data(), right.data(), (int) left.size());
        return left;
    };

    const auto whole = render (8192);
    const auto chunked = render (64);
    // Equality is bitwise: a port prepared for 64 must split the 5000 samples into chunks without
    // changing any sample.
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ (whole[i], chunked[i]) << i;
}

TEST (DiDedPort, StopClearsTheDynamicsOnly)
{
    dided::DiDedPort port;
    port.prepare (48000.0, 512);
    const auto v = values (0.3f, 1.0f);
    port.apply (v.data());
    auto left = tone (24000, 0.8f, 1000.0), right = left;
    // Half a second at 0.8, with threshold 0.3 and full compression, drives the reduction past −10
    // dB.
    port.process (left.data(), right.data(), 24000);
    ASSERT_LT (port.gainReductionDb(), -10.0f);

    port.stop();
    EXPECT_EQ (port.gainReductionDb(), 0.0f);
    EXPECT_EQ (port.getEngine().envelopeValue(), 0.0);

    // Unlike a fresh port, the colour filter still carries the tone.
    dided::DiDedPort fresh;
    fresh.prepare (48000.0, 512);
    fresh.apply (v.data());
    // Zero input isolates what each port still holds in its filter state.
    std::vector<float> a (4, 0.0f), b (4, 0.0f), a2 = a, b2 = b;
    port.process (a.data(), a2.data(), 4);
    fresh.process (b.data(), b2.data(), 4);
    EXPECT_NE (a[0], b[0]);
}
