/*
 * Checks the layer that applies a unit's table to audio. In reference mode it leaves the audio
 * untouched. Otherwise each channel gets its own gain and, when a sample rate and the table allow,
 * its own first-order coupling high-pass. The tests use the DiDed table's per-channel values and a
 * bare table that has one control entry only.
 */
#include "client/hw/processor/HwUnitLayer.h"
#include "unit/DiDedTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using orvane::hw::UnitLayer;

TEST (UnitLayer, ReferenceModePassesTheBlockUnchanged)
{
    UnitLayer layer (orvane::unit::tables::DiDed::table);
    layer.prepare (48000.0);
    layer.setReference (true);
    std::vector<float> left{0.5f, -0.25f, 1.0f}, right = left;
    const auto original = left;
    // Reference mode has to pass the samples through bit for bit, even a full-scale 1.0.
    layer.process (left.data(), right.data(), 3);
    EXPECT_EQ (left, original);
    EXPECT_EQ (right, original);
}

TEST (UnitLayer, DcDecaysThroughTheCouplingHighPassPerChannel)
{
    UnitLayer layer (orvane::unit::tables::DiDed::table);
    layer.prepare (48000.0);
    ASSERT_TRUE (layer.isCouplingOn());

    const int n = 48000; // one second of DC
    std::vector<float> left ((size_t) n, 1.0f), right ((size_t) n, 1.0f);
    // The second of DC goes through in 100 blocks of 480 samples, so the filter state has to carry
    // across calls.
    for (int start = 0; start < n; start += 480)
        layer.process (left.data() + start, right.data() + start, 480);

    const double gainL = std::pow (10.0, 0.026 / 20.0), gainR = std::pow (10.0, 0.016 / 20.0);
    // For a bilinear first-order high-pass, the first output of a unit step is 1/(1+tan(pi
    // fc/fs)). With fc 0.7595 and fs 48000 that is about 0.99995, times the left gain of 0.026 dB
    // (about 1.003).
    EXPECT_NEAR (left[0], gainL * 1.0 / (1.0 + std::tan (M_PI * 0.7595 / 48000.0)), 1e-6);
    // A first-order high-pass leaves exp(-2 pi fc t) of a step after t seconds.
    EXPECT_NEAR (left[(size_t) n - 1], gainL * std::exp (-2.0 * M_PI * 0.7595), 2e-4);
    // The right channel has its own corner and gain: exp(-2 pi 0.724) is about 0.0106, against
    // about 0.0085 on the left.
    EXPECT_NEAR (right[(size_t) n - 1], gainR * std::exp (-2.0 * M_PI * 0.724), 2e-4);
    EXPECT_LT (left[(size_t) n - 1], right[(size_t) n - 1]); // the left corner is higher: it decays faster
}

TEST (UnitLayer, WithoutARateOrEntriesOnlyGainsApply)
{
    UnitLayer layer (orvane::unit::tables::DiDed::table);
    // A rate of zero leaves coupling off, so the two DC samples come out only scaled by each
    // channel's gain.
    layer.prepare (0.0);
    EXPECT_FALSE (layer.isCouplingOn());
    std::vector<float> left{1.0f, 1.0f}, right{1.0f, 1.0f};
    layer.process (left.data(), right.data(), 2);
    EXPECT_FLOAT_EQ (left[1], (float) std::pow (10.0, 0.026 / 20.0));
    EXPECT_FLOAT_EQ (right[1], (float) std::pow (10.0, 0.016 / 20.0));

    const orvane::unit::TableEntry onlyControls[] = {
        {"comp_threshold", "comp.threshold", "", "threshold", 1, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}},
    };
    // This table has one control entry and nothing else. The test expects it to leave coupling off
    // and the gain at unity, even at 48 kHz.
    const orvane::unit::Table bare{"Bare", onlyControls, 1, 0, 0};
    UnitLayer plain (bare);
    plain.prepare (48000.0);
    EXPECT_FALSE (plain.isCouplingOn());
    std::vector<float> x{0.3f, -0.7f};
    plain.process (x.data(), nullptr, 2); // an absent channel is skipped
    EXPECT_EQ (x, (std::vector<float>{0.3f, -0.7f}));
}
