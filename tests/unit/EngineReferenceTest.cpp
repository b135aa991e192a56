// A plain model of the engine, its port and the output stage, written straight from the formulas: direct
// 127-tap convolutions, library log, exp and pow, one pass per sample, no series and no vectors. The optimised
// code is held to it sample by sample.

#include "client/hw/processor/HwProcessor.h"
#include "support/ProcessorFixture.h"
#include "unit/DiDedPort.h"
#include "unit/DiDedTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// The weight of the fifth- and sixth-power terms in the saturation curve sat(v) = v + c (v^5 +
// v^6).
constexpr double satCoef = 0.01778279410038923;
// The size of the offset that alternates sign every sample, subtracted on the way in and restored
// on the way out.
constexpr double dither = 1e-15;

// Where sat'(v) = 1 + c (5 v^4 + 6 v^5) reaches 0 for negative v, by bisection.
double railOf (double c)
{
    // The turning point lies between −3 and −1. After 200 halvings the interval is far below
    // double precision, so the result has converged.
    double low = -3.0, high = -1.0; // slope < 0 at low, > 0 at high
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (low + high);
        const double slope = 1.0 + c * (5.0 * std::pow (mid, 4.0) + 6.0 * std::pow (mid, 5.0));
        (slope < 0.0 ? low : high) = mid;
    }
    // The turning point is found on the negative side but returned as a positive magnitude,
    // because sat clamps to ±rail.
    return -high;
}

const double rail = railOf (satCoef);

double sat (double v)
{
    // Past −rail the slope turns negative, so inputs are held at the turning point; the same bound
    // caps positive inputs.
    v = std::clamp (v, -rail, rail);
    return v + satCoef * (std::pow (v, 5.0) + std::pow (v, 6.0));
}

double finite (double x)
{
    // Non-finite samples (NaN, ±inf) become 0 before anything else sees them.
    return std::isfinite (x) ? x : 0.0;
}

struct RefBiquad
{
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

    void highPass (double f, double fs, double q)
    {
        // Bilinear-transform design with prewarped k = tan(π f / fs); norm divides every
        // coefficient so that a0 = 1.
        const double k = std::tan (M_PI * f / fs), norm = 1.0 / (1.0 + k / q + k * k);
        b0 = norm;
        b1 = -2.0 * norm;
        b2 = norm;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }

    void bandPass (double f, double fs, double q)
    {
        // Shares the high-pass denominator, with numerator k/q, 0, −k/q. The colour filters' q of
        // 0.007 makes the band very wide.
        const double k = std::tan (M_PI * f / fs), norm = 1.0 / (1.0 + k / q + k * k);
        b0 = (k / q) * norm;
        b1 = 0.0;
        b2 = -b0;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }

    double operator() (double x)
    {
        // Transposed direct form II: z1 and z2 carry the state between calls.
        const double y = b0 * x + z1;
        z1 = b1 * x + z2 - a1 * y;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct RefHalfBand
{
    // Holds 127 taps and a ring of the last 127 inputs; p is where the next input is written.
    double h[127]{}, delay[127]{};
    int p = 0;
    double output = 0.0, q = 1e-15;

    RefHalfBand()
    {
        // The half-band shape has a centre tap of 0.5 and odd offsets from the engine's table
        // mirrored about tap 63; even offsets stay zero.
        h[63] = 0.5;
        for (int m = 0; m < 32; ++m)
            h[63 - (2 * m + 1)] = h[63 + (2 * m + 1)] = dud::kHalfbandEdge[31 - m];
    }

    // Returns the previous call's result, so the output is one sample late. The input is shifted
    // by ±1e-15, alternating each call, and the same offset is added back to the output.
    double operator() (double x)
    {
        const double offset = q;
        q = -q;
        delay[p] = x - offset;
        double y = 0.0;
        for (int k = 0; k < 127; ++k)
            y += h[k] * delay[(p - k + 127) % 127];
        const double previous = output;
        output = y;
        p = (p + 1) % 127;
        return previous + offset;
    }
};

double detect (double v)
{
    // The magnitude is scaled to a table position, and the sign picks one of the two tables.
    const double scaled = std::abs (v) * 142.14300537109375;
    // A NaN input yields 0 here.
    if (std::isnan (scaled))
        return 0.0;
    const float* table = v < 0.0 ? dud::kDetNegBits : dud::kDetPosBits;
    const double index = std::trunc (scaled);
    // Past position 199 the last entry is held, for infinity too.
    if (index >= 199.0)
        return table[199];
    const int i = (int) index;
    const double f = scaled - i;
    // Linear interpolation between neighbours: a scaled value of 3.25 gives 0.75·table[3] +
    // 0.25·table[4].
    return (1.0 - f) * table[i] + f * table[i + 1];
}

/** The engine from its formulas. Settings are positions 0..1 and stay fixed for a whole render. */
struct RefEngine
{
    // Settings are positions from 0 to 1, as the engine takes them; fs is in Hz.
    double fs = 48000.0, threshold = 1.0, ratio = 0.31702, outputGain = 0.5, hpf = 0.0, mix = 1.0;
    bool oversample = false, external = false;

    RefBiquad sidechain, colourL, colourR;
    double envelope = 0.0, attack, release;
    // The dynamic state starts at these values rather than at the settings. The first sample's
    // reduction is computed with them: slope 0.9, threshold 0 dB and no knee.
    double ratioState = 10.0, thresholdState = 0.0, kneeFactor = 10.0, kneeWidth = -0.0, kneeLow = 0.0, kneeHigh = 0.0,
           slope = 0.9;
    double d = dither;
    double lastGr = 0.0;
    RefHalfBand upL, upR, downL, downR;
    // At 2x these ring buffers delay the unprocessed signal by 64 samples.
    double dryL[64]{}, dryR[64]{};
    int dryPos = 0;

    // One-pole coefficient that decays to 1 % after ms milliseconds. For example, 10 ms at 48 kHz
    // spans 480 samples, giving 0.01^(1/480) ≈ 0.9905.
    double coefficient (double ms) const { return std::pow (0.01, 1.0 / (ms * fs * 0.001)); }

    void reset()
    {
        // Sets only the starting time constants; all other state keeps its initial values.
        attack = coefficient (10.0);
        release = coefficient (100.0);
    }

    void knee()
    {
        // The knee width is a share of the threshold's depth. With kneeFactor 0.25 and −40 dB, the
        // width is 10 dB, running from −45 to −35 dB.
        kneeWidth = kneeFactor * -thresholdState;
        kneeLow = thresholdState - kneeWidth / 2.0;
        kneeHigh = thresholdState + kneeWidth / 2.0;
    }

    /** With the external flag the detector hears the average of the two key inputs (an absent one is 0). */
    void process (const double* inL, const double* inR, double* outL, double* outR, int n,
                  const double* keyL = nullptr, const double* keyR = nullptr)
    {
        // The coefficients are redesigned from the fixed settings on every call, but each filter's
        // z state carries over between calls.
        sidechain.highPass (480.0 * hpf + 20.0, fs, 0.707);
        colourL.bandPass (500.0, fs, 0.007);
        colourR.bandPass (500.0, fs, 0.007);
        // Threshold maps to −96..0 dB, ratio to 1..100:1, and output gain to −20..+20 dB, here as
        // a linear factor.
        const double T = 96.0 * threshold - 96.0;
        const double R = 1.0 + 99.0 * std::pow (ratio, 4.0);
        const double I = std::pow (10.0, (40.0 * outputGain - 20.0) / 20.0);

        for (int i = 0; i < n; ++i)
        {
            const double xl = finite (inL[i]), xr = finite (inR[i]);
            // dNow is subtracted on the way in; after the flip, subtracting d on the way out adds
            // dNow back.
            const double dNow = d;
            d = -d;
            // The float casts round where the model works in single precision. Leaving them out
            // would change results by float rounding, far beyond the 1e-9 tolerance.
            const double cL = (float) colourL ((float) (xl - dNow));
            const double cR = (float) colourR ((float) (xr - dNow));
            const double sL = sat (cL), sR = sat (cR);
            // The key channels are summed, with an absent channel counting as 0. The sum is halved
            // below, so a mono key sent to both inputs is heard at its own level.
            const double key = (keyL != nullptr ? finite (keyL[i]) : 0.0) + (keyR != nullptr ? finite (keyR[i]) : 0.0);
            const double e = external ? (float) (key * 0.5) : (float) ((sL + sR) * 0.5);
            const double hs = (float) sidechain (e);
            const double det = detect (hs);
            // The attack coefficient applies when the detector rises above the envelope, the
            // release coefficient when it falls.
            envelope = det + (envelope - det) * (det > envelope ? attack : release);
            // Level is 20 log10 |envelope|. An envelope of 0 gives −inf, which lies outside the
            // knee: min then yields 0, or NaN when slope is 0, which is reset below.
            const double L = 20.0 / std::log (10.0) * std::log (std::abs (envelope));

            double gr;
            // Inside the knee the reduction grows quadratically and meets the straight line at
            // kneeHigh. With T −40, width 10 and slope 0.75, both give −3.75 dB at −35 dB.
            if (kneeWidth > 0.0 && kneeLow < L && L < kneeHigh)
                gr = -slope * (L - kneeLow) * (L - kneeLow) / (2.0 * kneeWidth);
            else
                gr = std::min (slope * (thresholdState - L), 0.0);
            if (std::isnan (gr))
                gr = 0.0;
            lastGr = gr;
            // The time constants lengthen with the reduction: at gr −10 dB, attack is 135 ms and
            // release 360 ms. This sample's gr sets the coefficients for the next sample.
            attack = coefficient (15.0 - 12.0 * gr);
            release = coefficient (40.0 - 32.0 * gr);

            // Settings enter the state only after this sample's gr has been computed, so they take
            // effect from the second sample; each change recomputes the knee.
            if (R != ratioState)
            {
                ratioState = R;
                slope = 1.0 - 1.0 / R;
                knee();
            }
            if (T != thresholdState)
            {
                thresholdState = T;
                knee();
            }
            if (kneeFactor != 0.25)
            {
                kneeFactor = 0.25;
                knee();
            }

            // Converts dB to linear: gr −6 dB gives g ≈ 0.501.
            const double g = std::exp (gr * std::log (10.0) / 20.0);
            double wL, wR, dL = xl, dR = xr;
            // At 1x the wet path saturates the already saturated colour signal a second time.
            if (!oversample)
            {
                wL = g * sat (sL);
                wR = g * sat (sR);
            }
            else
            {
                // At 2x each input is followed by a zero into the up filter, and the factor of 2
                // makes up for the level lost to the zero stuffing. The down filter's output for
                // the zero step is computed and discarded.
                wL = downL (2.0 * g * sat (upL (sL)));
                wR = downR (2.0 * g * sat (upR (sR)));
                downL (2.0 * g * sat (upL (0.0)));
                downR (2.0 * g * sat (upR (0.0)));
                // The dry sample is read before the new one is stored, which delays it by exactly
                // 64 samples.
                dL = dryL[dryPos];
                dR = dryR[dryPos];
                dryL[dryPos] = xl;
                dryR[dryPos] = xr;
                dryPos = (dryPos + 1) % 64;
            }
            outL[i] = dL * (1.0 - mix) + I * mix * wL - d;
            outR[i] = dR * (1.0 - mix) + I * mix * wR - d;
        }
    }
};

/** The port and its output stage from their formulas, on float blocks. */
struct RefPort
{
    RefEngine engine;
    // Each channel's gain, first-order high-pass coefficients and filter state z for the output
    // stage.
    double gain[2], b0[2], b1[2], a1[2], z[2]{};

    RefPort (const std::vector<float>& v, double fs)
    {
        // Calibration comes from the unit's table. common[1] of entries 0, 1 and 2 offsets the
        // threshold in dB and scales the ratio and the filter frequency. left[1] and right[1] of
        // entries 3 and 4 give each channel's gain in dB and high-pass corner in Hz.
        const auto& entries = orvane::unit::tables::DiDed::entries;
        engine.fs = fs;
        engine.reset();
        // Each control is taken to its physical unit, corrected, clamped and mapped back to a
        // position; for example, v[0] = 0.75 is −24 dB before the offset.
        const double T = std::clamp (96.0 * v[0] - 96.0 + entries[0].common[1], -96.0, 0.0);
        engine.threshold = (float) ((T + 96.0) / 96.0);
        const double R = std::clamp ((1.0 + 99.0 * std::pow ((double) v[1], 4.0)) * entries[1].common[1], 1.0, 100.0);
        engine.ratio = (float) std::pow ((R - 1.0) / 99.0, 0.25);
        const double F = std::clamp ((480.0 * v[4] + 20.0) * entries[2].common[1], 20.0, 500.0);
        engine.hpf = (float) ((F - 20.0) / 480.0);
        engine.outputGain = v[2];
        engine.mix = v[3];
        // Quality and key source switch at 0.5. A six-value vector has no scSource, so it uses the
        // internal key.
        engine.oversample = v[5] >= 0.5f;
        engine.external = v.size() > 6 && v[6] >= 0.5f;

        for (int ch = 0; ch < 2; ++ch)
        {
            gain[ch] = std::pow (10.0, (ch == 0 ? entries[3].left[1] : entries[3].right[1]) / 20.0);
            // Bilinear first-order high-pass with n = tan(π f / fs).
            const double n = std::tan (M_PI * (ch == 0 ? entries[4].left[1] : entries[4].right[1]) / fs);
            b0[ch] = 1.0 / (1.0 + n);
            b1[ch] = -1.0 / (1.0 + n);
            a1[ch] = (n - 1.0) / (n + 1.0);
        }
    }

    /** A mono key (keyRight absent) is heard at its own level, as both key inputs. */
    void process (float* left, float* right, int n, const float* keyLeft = nullptr, const float* keyRight = nullptr)
    {
        std::vector<double> inL (left, left + n), inR (right, right + n), outL ((size_t) n), outR ((size_t) n);
        std::vector<double> kL, kR;
        if (keyLeft != nullptr)
        {
            kL.assign (keyLeft, keyLeft + n);
            // A missing right key repeats the left one.
            kR.assign (keyRight != nullptr ? keyRight : keyLeft, (keyRight != nullptr ? keyRight : keyLeft) + n);
        }
        engine.process (inL.data(), inR.data(), outL.data(), outR.data(), n, kL.empty() ? nullptr : kL.data(),
                        kR.empty() ? nullptr : kR.data());
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = ch == 0 ? left : right;
            const auto& out = ch == 0 ? outL : outR;
            for (int i = 0; i < n; ++i)
            {
                // The engine's double output is rounded to float before the stage, because the
                // port works on float blocks.
                const double in = (float) out[(size_t) i];
                const double y = b0[ch] * in + z[ch];
                z[ch] = b1[ch] * in - a1[ch] * y;
                x[i] = (float) (gain[ch] * y);
            }
            // State below 1e-8 is flushed only at block ends, so the reference must be fed the
            // same block sizes as the code it checks.
            if (std::abs (z[ch]) < 1e-8)
                z[ch] = 0.0;
        }
    }
};

struct Setting
{
    const char* name;
    std::vector<float> values; // threshold, compression, outputGain, mix, scHighpass, quality
    double rate;
    int block;
    bool stereo;
    double level; // peak of the programme, linear
};

// Bursts of a tone and noise whose level steps through the knee and back down, so attack, release and the knee
// all take part; two non-finite samples ride along.
void programme (const Setting& s, std::vector<float>& left, std::vector<float>& right)
{
    // Half a second in six equal steps of level; at 48 kHz each step lasts 4000 samples.
    const int n = (int) (0.5 * s.rate);
    left.assign ((size_t) n, 0.0f);
    right.assign ((size_t) n, 0.0f);
    uint32_t seed = 99u;
    const double steps[] = {1.0, 0.02, 0.3, 0.006, 0.6, 0.1};
    for (int i = 0; i < n; ++i)
    {
        // A linear congruential generator: its top 24 bits are scaled to −1..1, so every run and
        // build sees the same noise.
        seed = seed * 1664525u + 1013904223u;
        const double noise = ((double) (seed >> 8) / (double) (1u << 24)) * 2.0 - 1.0;
        const double t = i / s.rate;
        const double level = s.level * steps[(i * 6) / n];
        left[(size_t) i] = (float) (level * (0.7 * std::sin (2.0 * M_PI * 220.0 * t) + 0.3 * noise));
        // Mono settings leave the right channel silent apart from the injected sample below.
        if (s.stereo)
            right[(size_t) i] = (float) (level * (0.5 * std::sin (2.0 * M_PI * 1300.0 * t + 1.0) + 0.5 * noise));
    }
    // Silent settings get no non-finite samples.
    if (s.level > 0.0)
    {
        left[(size_t) n / 3] = std::numeric_limits<float>::quiet_NaN();
        // The right channel gets this sample even for mono settings.
        right[(size_t) n / 2] = -std::numeric_limits<float>::infinity();
    }
}

// For example, t = 0.6875 gives 96·0.6875 − 96 = −30 dB, and c = 0.42 gives 1 + 99·0.0311 ≈
// 4.08:1, before the port's calibration.
const std::vector<Setting>& settings()
{
    // threshold (dB) = 96 t - 96; ratio = 1 + 99 c^4; output gain = 40 o - 20 dB; scHighpass = 480 h + 20 Hz.
    static const std::vector<Setting> all{
        {"1x, 4:1, -30 dB", {0.6875f, 0.42f, 0.5f, 1.0f, 0.0f, 0.0f}, 48000.0, 512, true, 0.5},
        {"2x, 4:1, -30 dB", {0.6875f, 0.42f, 0.5f, 1.0f, 0.0f, 1.0f}, 48000.0, 333, true, 0.5},
        {"knee region at -40 dB", {0.5833f, 0.6f, 0.55f, 1.0f, 0.0f, 0.0f}, 48000.0, 1, true, 0.25},
        {"100:1 at 2x", {0.75f, 1.0f, 0.6f, 1.0f, 0.0f, 1.0f}, 48000.0, 4096, true, 0.7},
        {"mix 30 %", {0.6f, 0.7f, 0.7f, 0.3f, 0.0f, 0.0f}, 44100.0, 333, true, 0.5},
        {"side chain 500 Hz", {0.7f, 0.8f, 0.5f, 1.0f, 1.0f, 0.0f}, 48000.0, 512, true, 0.5},
        {"96 kHz, 2x, mix 30 %", {0.65f, 0.5f, 0.45f, 0.3f, 0.4f, 1.0f}, 96000.0, 1, true, 0.4},
        {"44.1 kHz, 2x", {0.8f, 0.55f, 0.5f, 1.0f, 0.2f, 1.0f}, 44100.0, 4096, true, 0.6},
        {"mono, 1x", {0.7f, 0.6f, 0.5f, 1.0f, 0.0f, 0.0f}, 48000.0, 333, false, 0.5},
        {"mono, 2x", {0.7f, 0.6f, 0.5f, 0.8f, 0.0f, 1.0f}, 96000.0, 512, false, 0.5},
        {"hot, past the rails, 1x", {0.9f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f}, 48000.0, 512, true, 8.0},
        {"hot, past the rails, 2x", {0.9f, 0.5f, 0.5f, 0.7f, 0.0f, 1.0f}, 48000.0, 333, true, 8.0},
        {"silence, 1x", {0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f}, 48000.0, 512, true, 0.0},
        {"silence, 2x", {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f}, 44100.0, 333, true, 0.0},
    };
    return all;
}

/** The largest difference, as a share of the reference's peak (silence has only the offsets as its scale).
    At 2x the first block (and at least 128 samples) is left out: until the interpolators' histories have filled,
    the engine's shortcut for zero-stuffed steps differs from the full convolution by less than 1e-15, which only
    silence shows, and the output stage carries that to the end of the block. */
template <typename T>
double relativeError (const std::vector<T>& actual, const std::vector<T>& expected, const Setting& s)
{
    // Quality at or above 0.5 means 2x.
    const bool twice = s.values[5] >= 0.5f;
    double peak = 0.0, error = 0.0;
    // How much is skipped at 2x depends on the block: block 1 skips 128 samples, block 4096 skips
    // 4096.
    for (size_t i = twice ? (size_t) std::max (128, s.block) : 0; i < expected.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (expected[i]));
        error = std::max (error, std::abs ((double) actual[i] - (double) expected[i]));
    }
    // With a zero peak, the absolute error stands in.
    return peak > 0.0 ? error / peak : error;
}

// The bound on the largest deviation relative to the reference's peak.
constexpr double tolerance = 1e-9;
} // namespace

TEST (EngineReference, TheRailIsWhereTheSaturationStopsRising)
{
    // Compares the engine's rail with the bisection and checks that the slope at −rail is zero.
    // The check is written with rail positive, so the fifth-power term changes sign.
    EXPECT_NEAR (dud::kSatRail, rail, 1e-12);
    EXPECT_NEAR (1.0 + satCoef * (5.0 * std::pow (rail, 4.0) - 6.0 * std::pow (rail, 5.0)), 0.0, 1e-9);
    // Inputs past the rail must saturate exactly as the rail itself does.
    EXPECT_EQ (dud::Engine::saturate (-10.0), dud::Engine::saturate (-dud::kSatRail));
    EXPECT_NEAR (dud::Engine::saturate (0.9), 0.9 + satCoef * (std::pow (0.9, 5.0) + std::pow (0.9, 6.0)), 1e-15);
}

namespace
{
/** Runs the engine's plain build for a scope (the widest one the processor runs is the default). */
struct PlainBuild
{
    // The build is captured at construction, so the destructor restores whichever build was
    // active.
    const dud::Engine::Build before = dud::Engine::chosenBuild();
    PlainBuild() { dud::Engine::chooseBuild (dud::Engine::Build::plain); }
    ~PlainBuild() { dud::Engine::chooseBuild (before); }
};
} // namespace

TEST (EngineReference, EngineFollowsTheFormulasInEachBuild)
{
    for (const bool plain : {false, true})
        for (const auto& s : settings())
        {
            // A guard is made only for the plain pass, and it lasts until the end of the
            // iteration.
            const auto build = plain ? std::make_unique<PlainBuild>() : nullptr;
            SCOPED_TRACE (plain ? "plain build" : "widest build");
            std::vector<float> left, right;
            programme (s, left, right);
            RefPort ref (s.values, s.rate);

            // The engine takes the reference's calibrated positions directly, without the port.
            dud::Engine engine;
            engine.sampleRate = s.rate;
            engine.reset();
            engine.threshold = ref.engine.threshold;
            engine.ratio = ref.engine.ratio;
            engine.outputGain = ref.engine.outputGain;
            engine.sidechainFilter = ref.engine.hpf;
            engine.mix = ref.engine.mix;
            engine.oversample = ref.engine.oversample;

            const size_t n = left.size();
            std::vector<double> inL (left.begin(), left.end()), inR (right.begin(), right.end());
            std::vector<double> outL (n), outR (n), refL (n), refR (n);
            // The reference runs the whole programme in one call while the engine runs block by
            // block, so block boundaries must not change the result.
            ref.engine.process (inL.data(), inR.data(), refL.data(), refR.data(), (int) n);
            for (size_t start = 0; start < n; start += (size_t) s.block)
            {
                const int count = (int) std::min ((size_t) s.block, n - start);
                engine.process (inL.data() + start, inR.data() + start, outL.data() + start, outR.data() + start,
                                count);
            }
            EXPECT_LT (relativeError (outL, refL, s), tolerance) << s.name;
            EXPECT_LT (relativeError (outR, refR, s), tolerance) << s.name;
            // The last sample's reduction in dB must agree as well.
            EXPECT_NEAR (engine.lastGainChangeDb(), ref.engine.lastGr, 1e-9) << s.name;
        }
}

TEST (EngineReference, PortAndOutputStageFollowTheFormulas)
{
    for (const auto& s : settings())
    {
        std::vector<float> left, right;
        programme (s, left, right);
        auto refL = left, refR = right;
        RefPort ref (s.values, s.rate);
        dided::DiDedPort port;
        // Blocks longer than 1024 are passed whole to process, and the port splits them.
        port.prepare (s.rate, std::min (s.block, 1024)); // longer blocks run in chunks
        auto values = s.values;
        values.resize (dided::DiDedPort::kValueCount, 0.0f); // the internal key
        port.apply (values.data());

        for (size_t start = 0; start < left.size(); start += (size_t) s.block)
        {
            const int count = (int) std::min ((size_t) s.block, left.size() - start);
            // The reference and the port get the same block boundaries, which the output stage's
            // flush at block ends requires.
            ref.process (refL.data() + start, refR.data() + start, count);
            port.process (left.data() + start, right.data() + start, count);
        }
        EXPECT_LT (relativeError (left, refL, s), tolerance) << s.name;
        EXPECT_LT (relativeError (right, refR, s), tolerance) << s.name;
    }
}

TEST (EngineReference, ProcessorFollowsTheFormulasInMonoAndStereo)
{
    for (const auto& s : settings())
    {
        if (s.block != 333 && s.block != 1)
            continue; // the processor adds nothing to the sound: a few settings suffice

        std::vector<float> left, right;
        programme (s, left, right);
        auto refL = left, refR = right;
        RefPort ref (s.values, s.rate);

        auto processor = zqtest::makeProcessor();
        if (!s.stereo)
        {
            auto layout = processor->getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            // The processor must accept a mono layout for the mono settings.
            ASSERT_TRUE (processor->setBusesLayout (layout));
        }
        const char* ids[] = {"threshold", "compression", "outputGain", "mix", "scHighpass", "quality"};
        // Parameters are set before prepareToPlay.
        for (size_t i = 0; i < 6; ++i)
            processor->parameter (ids[i])->setValueNotifyingHost (s.values[i]);
        processor->prepareToPlay (s.rate, s.block);

        juce::MidiBuffer midi;
        for (size_t start = 0; start < left.size(); start += (size_t) s.block)
        {
            const int count = (int) std::min ((size_t) s.block, left.size() - start);
            float* channels[] = {left.data() + start, right.data() + start};
            // The buffer refers to the programme's own memory, so processBlock writes its result
            // in place.
            juce::AudioBuffer<float> buffer (channels, s.stereo ? 2 : 1, count);
            processor->processBlock (buffer, midi);
            ref.process (refL.data() + start, refR.data() + start, count);
        }
        EXPECT_LT (relativeError (left, refL, s), tolerance) << s.name;
        if (s.stereo)
        {
            EXPECT_LT (relativeError (right, refR, s), tolerance) << s.name;
        }
    }
}

namespace
{
/** A key of bursts that start and stop where the programme does not, and a steady loud programme under it. */
void keyed (double rate, std::vector<float>& left, std::vector<float>& right, std::vector<float>& keyLeft,
            std::vector<float>& keyRight)
{
    // The signal lasts 0.6 s, and the key alternates between silent and loud in sixths, starting
    // silent.
    const int n = (int) (0.6 * rate);
    left.assign ((size_t) n, 0.0f);
    right.assign ((size_t) n, 0.0f);
    keyLeft.assign ((size_t) n, 0.0f);
    keyRight.assign ((size_t) n, 0.0f);
    uint32_t seed = 5u;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        left[(size_t) i] = (float) (0.4 * std::sin (2.0 * M_PI * 330.0 * t));
        right[(size_t) i] = (float) (0.4 * std::sin (2.0 * M_PI * 440.0 * t));
        seed = seed * 1664525u + 1013904223u;
        const double noise = ((double) (seed >> 8) / (double) (1u << 24)) * 2.0 - 1.0;
        // For example, at 48 kHz n = 28800, so each phase is 4800 samples and samples 4800 to 9599
        // are loud.
        const bool burst = (i / (n / 6)) % 2 == 1; // silent, loud, silent, loud ...
        keyLeft[(size_t) i] = burst ? (float) (0.5 * std::sin (2.0 * M_PI * 900.0 * t) + 0.4 * noise) : 0.0f;
        keyRight[(size_t) i] = burst ? (float) (0.8 * noise) : 0.0f;
    }
    // A NaN at n/2 falls in the fourth sixth, during a loud burst.
    keyLeft[(size_t) n / 2] = std::numeric_limits<float>::quiet_NaN();
}
} // namespace

TEST (EngineReference, AnExternalKeyDrivesTheDetectorInEveryLayoutAndQuality)
{
    using S = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        S main, key;
        float quality, scHighpass;
        double rate;
        int block;
    };
    const Case cases[] = {
        {"stereo key, 1x", S::stereo(), S::stereo(), 0.0f, 0.0f, 48000.0, 333},
        {"stereo key, 2x, high-pass 260 Hz", S::stereo(), S::stereo(), 1.0f, 0.5f, 44100.0, 512},
        {"mono key on stereo, 2x", S::stereo(), S::mono(), 1.0f, 0.0f, 48000.0, 1},
        {"mono key on mono, 1x", S::mono(), S::mono(), 0.0f, 0.2f, 96000.0, 4096},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> left, right, keyLeft, keyRight;
        keyed (c.rate, left, right, keyLeft, keyRight);
        const bool stereo = c.main == S::stereo();
        const bool stereoKey = c.key == S::stereo();
        if (!stereo)
            std::fill (right.begin(), right.end(), 0.0f);
        auto refL = left, refR = right;
        // threshold -48 dB, 10:1, external key
        const std::vector<float> values{0.5f, 0.5626f, 0.5f, 1.0f, c.scHighpass, c.quality, 1.0f};
        RefPort ref (values, c.rate);

        auto processor = zqtest::makeProcessor();
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (0) = c.main;
        layout.outputBuses.getReference (0) = c.main;
        layout.inputBuses.getReference (1) = c.key;
        ASSERT_TRUE (processor->setBusesLayout (layout));
        const char* ids[] = {"threshold", "compression", "outputGain", "mix", "scHighpass", "quality", "scSource"};
        for (size_t i = 0; i < values.size(); ++i)
            processor->parameter (ids[i])->setValueNotifyingHost (values[i]);
        processor->prepareToPlay (c.rate, c.block);
        // This is where the key bus's first channel sits in the process buffer; the buffer is made
        // wide enough for every input and output channel.
        const int keyFirst = processor->getChannelIndexInProcessBlockBuffer (true, 1, 0);
        const int width = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());

        juce::MidiBuffer midi;
        float grKeySilent = 0.0f, grKeyLoud = 0.0f;
        const size_t n = left.size();
        for (size_t start = 0; start < n; start += (size_t) c.block)
        {
            const int count = (int) std::min ((size_t) c.block, n - start);
            juce::AudioBuffer<float> buffer (width, count);
            buffer.copyFrom (0, 0, left.data() + start, count);
            if (stereo)
                buffer.copyFrom (1, 0, right.data() + start, count);
            // The key is copied into its channels for each block, and the main channels are copied
            // back out afterwards.
            buffer.copyFrom (keyFirst, 0, keyLeft.data() + start, count);
            if (stereoKey)
                buffer.copyFrom (keyFirst + 1, 0, keyRight.data() + start, count);
            processor->processBlock (buffer, midi);
            std::copy_n (buffer.getReadPointer (0), count, left.data() + start);
            if (stereo)
                std::copy_n (buffer.getReadPointer (1), count, right.data() + start);

            // For a mono key, nullptr is passed so that the reference repeats keyLeft for both key
            // inputs.
            ref.process (refL.data() + start, refR.data() + start, count,
                         keyLeft.data() + start, stereoKey ? keyRight.data() + start : nullptr);

            // The gain reduction follows the key: none before it first plays, deep while it plays.
            const auto last = start + (size_t) count - 1;
            // Each block is classed by the phase of its last sample: phase 0 comes before the key
            // first plays, and odd phases are key bursts.
            const auto phase = last / (n / 6);
            const auto gr = processor->getPort().gainReductionDb();
            if (phase == 0)
                grKeySilent = std::min (grKeySilent, gr);
            else if (phase % 2 == 1)
                grKeyLoud = std::min (grKeyLoud, gr);
        }
        // relativeError reads only the values and the block size of a Setting.
        const Setting asSetting{c.name, values, c.rate, c.block, stereo, 1.0};
        EXPECT_LT (relativeError (left, refL, asSetting), tolerance);
        if (stereo)
        {
            EXPECT_LT (relativeError (right, refR, asSetting), tolerance);
        }
        EXPECT_GT (grKeySilent, -0.5f); // the loud programme alone would be squashed by some 10 dB
        // While the key plays, the reduction must go past −6 dB.
        EXPECT_LT (grKeyLoud, -6.0f);
    }
}
