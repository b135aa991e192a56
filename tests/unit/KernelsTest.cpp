// The engine's own logarithm, exponential and saturation, held to the library functions and plain formulas they
// replace.

#include "unit/DudEngine.h"
#include "unit/DudKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

// Four-lane vectors pass between the inline kernels here; none crosses a real call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
namespace kernels = dud::kernels;

double ulpOf (double x)
{
    return std::nextafter (std::abs (x), INFINITY) - std::abs (x);
}

// Mantissas at random over every exponent, and values crowded around 1 (where ln is small and slices meet).
std::vector<double> positives()
{
    std::mt19937_64 generator (5);
    std::uniform_real_distribution<double> mantissa (1.0, 2.0), nearOne (0.99, 1.01);
    std::vector<double> x;
    for (int i = 0; i < 400000; ++i)
        x.push_back (i % 4 == 0 ? nearOne (generator) : std::ldexp (mantissa (generator), i % 2045 - 1022));
    for (int slice = 0; slice <= 256; ++slice) // the edges between table slices, and either side of them
        for (const double edge : {1.0 + slice / 256.0, 0.5 + slice / 512.0})
            for (const double v : {std::nextafter (edge, 0.0), edge, std::nextafter (edge, 4.0)})
                x.push_back (v);
    return x;
}
} // namespace

TEST (Kernels, LogarithmFollowsTheLibrary)
{
    // Within two units in the last place where |ln x| >= 1, and within two such units of 1 below that.
    double worstUlps = 0.0, worstBelowOne = 0.0;
    for (const double x : positives())
    {
        const double expected = std::log (x), error = std::abs (kernels::ln (x) - expected);
        if (std::abs (expected) >= 1.0)
            worstUlps = std::max (worstUlps, error / ulpOf (expected));
        else
            worstBelowOne = std::max (worstBelowOne, error);
    }
    EXPECT_LE (worstUlps, 2.0);
    EXPECT_LE (worstBelowOne, 2.0 * ulpOf (1.0));

    // Whatever the table cannot take goes to the library: zero, subnormal, infinite, negative, not a number.
    EXPECT_EQ (kernels::ln (0.0), -std::numeric_limits<double>::infinity());
    for (const double x : {5e-320, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ (kernels::ln (x), std::log (x)) << x;
    EXPECT_TRUE (std::isnan (kernels::ln (-1.0)));
    EXPECT_TRUE (std::isnan (kernels::ln (NAN)));
}

TEST (Kernels, ExponentialFollowsTheLibraryInLanesAndAlone)
{
    std::mt19937_64 generator (9);
    std::uniform_real_distribution<double> wide (-700.0, 700.0), gains (-10.0, 0.0);
    double worst = 0.0;
    for (int i = 0; i < 400000; i += kernels::kLanes)
    {
        double x[kernels::kLanes], lanes[kernels::kLanes];
        for (auto& v : x)
            v = i % 8 == 0 ? wide (generator) : gains (generator);
        kernels::store (lanes, kernels::exp (kernels::load (x)));
        for (int lane = 0; lane < kernels::kLanes; ++lane)
        {
            const double expected = std::exp (x[lane]);
            worst = std::max (worst, std::abs (lanes[lane] - expected) / ulpOf (expected));
            ASSERT_EQ (lanes[lane], kernels::exp (x[lane])) << x[lane]; // lanes and scalars agree exactly
        }
    }
    EXPECT_LE (worst, 1.0);

    // No gain change is exactly unity gain; beyond the range the result saturates instead of overflowing.
    EXPECT_EQ (kernels::exp (0.0), 1.0);
    EXPECT_EQ (kernels::exp (-0.0), 1.0);
    EXPECT_EQ (kernels::exp (-1000.0), kernels::exp (-700.0));
    EXPECT_TRUE (std::isfinite (kernels::exp (1000.0)));
}

TEST (Kernels, TimeConstantFollowsItsDefinitionAtEveryRate)
{
    // 0.01^(1 / (t fs 0.001)) for every attack and release time the gain computer can ask for: the short Padé form
    // within its error bound q^5 / 720 (q = ln 0.01 / (t fs 0.001)), the longer one within a few units in the last
    // place; rates below 16 kHz take the library's way for the longer exponents.
    double worstShort = 0.0, worstLong = 0.0;
    int shortForms = 0;
    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        const kernels::TimeConstant timeConstant (std::log (0.01) / (rate * 0.001));
        for (double t = 10.0; t < 4000.0; t *= 1.0003)
        {
            const double expected = std::pow (0.01, 1.0 / (t * rate * 0.001));
            const double error = std::abs (timeConstant (t) - expected);
            if (std::abs (timeConstant.c) < 0.0075 * t)
            {
                ++shortForms;
                worstShort = std::max (worstShort, error / expected);
            }
            else
                worstLong = std::max (worstLong, error / ulpOf (expected));
        }
    }
    EXPECT_GT (shortForms, 0);
    EXPECT_LE (worstShort, 3.4e-14);
    EXPECT_LE (worstLong, 8.0);

    // Every time the gain computer can ask for at 44.1 kHz (15 ms and up) takes the short form.
    const kernels::TimeConstant at44k (std::log (0.01) / 44.1);
    EXPECT_LT (std::abs (at44k.c), 0.0075 * 15.0);
}

TEST (Kernels, SaturationInLanesIsThePolynomialWithinItsRails)
{
    const double c = dud::kSatCoef, rail = dud::kSatRail;
    const double x[] = {-9.0, -rail, -1.2, -0.3, 0.0, 0.7, 1.5, rail, 40.0, -1e-300, 1e300, -1.7};
    for (size_t i = 0; i < std::size (x); i += kernels::kLanes)
    {
        double lanes[kernels::kLanes];
        kernels::store (lanes, kernels::saturate (kernels::load (x + i), c, rail));
        for (size_t lane = 0; lane < (size_t) kernels::kLanes; ++lane)
        {
            const double v = std::clamp (x[i + lane], -rail, rail);
            EXPECT_NEAR (lanes[lane], v + c * (std::pow (v, 5.0) + std::pow (v, 6.0)), 1e-15) << x[i + lane];
            EXPECT_EQ (lanes[lane], dud::Engine::saturate (x[i + lane])) << x[i + lane];
        }
    }
}
