/*
 * Checks dud::HalfBand sample by sample on seeded noise against DirectHalfBand, a plain 127-tap
 * convolution. It does so in three ways: as a filter stepped every sample, as an interpolator fed
 * a sample then a zero, and as a decimator that reads only every second result. Both sides start
 * from fresh state and see the same inputs, so any difference in taps, dither or delay shows
 * within 1e-14.
 */
#include "unit/DudEngine.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// The filter exactly as written down: one 127-sample line, every tap, modulo indexing.
struct DirectHalfBand
{
    double h[127]{};
    double delay[127]{};
    int position = 0;
    double output = 0.0;
    double dither = dud::kFirDither;

    // The centre tap is 0.5 and only odd offsets from it carry the edge taps, mirrored: offset ±1
    // takes kHalfbandEdge[31] and ±63 takes kHalfbandEdge[0]. All other taps stay zero.
    DirectHalfBand()
    {
        h[63] = 0.5;
        for (int m = 0; m < 32; ++m)
            h[63 - (2 * m + 1)] = h[63 + (2 * m + 1)] = dud::kHalfbandEdge[31 - m];
    }

    // The dither flips sign every step; it is taken off the stored input and added back to the
    // returned value. The returned value is the convolution from the previous step, so the output
    // lags one sample.
    double step (double x)
    {
        const double q = dither;
        dither = -q;
        delay[position] = x - q;
        double y = 0.0;
        for (int k = 0; k < 127; ++k)
            y += h[k] * delay[(position - k + 127) % 127];
        const double result = output + q;
        output = y;
        position = (position + 1) % 127;
        return result;
    }
};

std::vector<double> noise (size_t n)
{
    std::mt19937 generator (17);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> x (n);
    for (auto& v : x)
        v = uniform (generator);
    return x;
}
} // namespace

TEST (HalfBand, MatchesTheDirectConvolutionInEveryStepPattern)
{
    const auto x = noise (1200);

    dud::HalfBand plain, interpolator, decimator;
    for (auto* filter : {&plain, &interpolator, &decimator})
        filter->rebuild();
    DirectHalfBand directPlain, directInterpolator, directDecimator;

    for (int k = 0; k < 127; ++k)
        EXPECT_EQ (plain.h[k], directPlain.h[k]) << k;

    // Samples go in pairs and 1200 is even, so every sample reaches all three filters.
    for (size_t i = 0; i + 1 < x.size(); i += 2)
    {
        // Every step formed in full.
        ASSERT_NEAR (plain.step (x[i]), directPlain.step (x[i]), 1e-14) << i;
        ASSERT_NEAR (plain.step (x[i + 1]), directPlain.step (x[i + 1]), 1e-14) << i;

        // An interpolator: a sample, then a stuffed zero.
        ASSERT_NEAR (interpolator.step (x[i]), directInterpolator.step (x[i]), 1e-14) << i;
        ASSERT_NEAR (interpolator.stepZeroStuffed(), directInterpolator.step (0.0), 1e-14) << i;

        // A decimator: only the first step's result is read.
        ASSERT_NEAR (decimator.stepSkippingConvolution (x[i]), directDecimator.step (x[i]), 1e-14) << i;
        decimator.stepDiscardingResult (x[i + 1]);
        directDecimator.step (x[i + 1]);
    }
}

TEST (HalfBand, PassesDcAndClearsItsHistory)
{
    dud::HalfBand filter;
    filter.rebuild();
    double last = 0.0;
    // 400 steps exceed the 127-sample line, so the output has settled near the sum of the taps.
    for (int i = 0; i < 400; ++i)
        last = filter.step (1.0);
    EXPECT_NEAR (last, 0.999994, 1e-9); // the taps sum to 0.999994

    // Each step returns the result held from the step before, so two zero outputs show that both
    // the line and that held result were cleared.
    filter.clearHistory();
    EXPECT_NEAR (filter.step (0.0), 0.0, 1e-14);
    EXPECT_NEAR (filter.step (0.0), 0.0, 1e-14);
}
