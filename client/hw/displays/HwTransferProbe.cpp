/*
 * Runs the transfer measurement on the probe thread. compute() returns the identity line when
 * bypassed and otherwise calls measure(). measure() builds a fresh port, feeds it a 1 kHz sine at
 * 21 rising levels in 256-sample blocks, and reports input and output power over each level's
 * closing window. plan() derives the per-level sample counts from the sample rate that measure()
 * also uses.
 */
#include "client/hw/displays/HwTransferProbe.h"

#include <array>
#include <cmath>

namespace orvane::hw
{
namespace
{
float powerDb (double meanSquare)
{
    // Clamps the mean square at 1e-30, so silence gives -300 dB instead of the log of zero.
    return (float) (10.0 * std::log10 (std::max (meanSquare, 1e-30)));
}
} // namespace

TransferProbe::TransferProbe (const UnitSpec& unitSpec)
    : BasicProbeWorker ("hw transfer probe", unitSpec)
{
}

TransferProbe::~TransferProbe()
{
    // A measurement may still be running here. Stopping the thread now keeps its virtual compute()
    // call from reaching a partly destroyed object.
    stopWorker();
}

TransferProbe::Curve TransferProbe::compute (const std::vector<float>& values, double sampleRate, bool bypassed,
                                             const ShouldAbort& shouldAbort)
{
    if (bypassed)
        return identityLine();
    return measure (spec, values, sampleRate, shouldAbort);
}

TransferProbe::Curve TransferProbe::identityLine()
{
    Curve line;
    line.reserve (levelCount);
    for (int i = 0; i < levelCount; ++i)
    {
        // Uses the same level grid as measure(), -60 + 3i, so i = 20 gives 0 dB.
        const float x = -60.0f + 3.0f * (float) i;
        line.emplace_back (x, x);
    }
    return line;
}

TransferProbe::Plan TransferProbe::plan (double sampleRate) noexcept
{
    Plan p;
    // Truncation, not rounding: at 44.1 kHz 0.35 x fs lies just below 15435.
    p.samplesPerLevel = (int) (0.35 * sampleRate);
    // The window is the level's last 0.1 s. At 48 kHz, each level runs 16800 samples and the
    // window starts at 12000.
    p.windowStart = p.samplesPerLevel - (int) (0.1 * sampleRate);
    // Counting starts at the block that holds windowStart. At 48 kHz, 12000 / 256 = 46, so
    // counting starts at 11776 and 5024 samples are counted per level.
    const int firstCountedBlock = p.windowStart > 0 ? p.windowStart / blockSize : 0;
    p.countedPerLevel = std::max (p.samplesPerLevel - firstCountedBlock * blockSize, 0);
    return p;
}

TransferProbe::Curve TransferProbe::measure (const UnitSpec& spec, const std::vector<float>& settings,
                                             double sampleRate, const ShouldAbort& shouldAbort)
{
    Curve points;
    if (settings.size() < spec.params.size() || !spec.makePort)
        return points; // a port would read settings that are not there

    // The curve is the unit's answer to its own input: with an external key chosen it would be flat.
    auto values = settings;
    // Only the copy changes; the caller's settings stay as requested.
    for (size_t i = 0; i < spec.params.size(); ++i)
        if (spec.params[i].id == spec.keySourceParam)
            values[i] = 0.0f;

    // A fresh port for each run, so no state carries over from an earlier measurement. Settings
    // are applied before prepare() and again before every block.
    auto port = spec.makePort();
    port->apply (values.data());
    port->prepare (sampleRate, blockSize);

    std::array<float, blockSize> left{}, right{};
    const auto levelPlan = plan (sampleRate);
    const int samplesPerLevel = levelPlan.samplesPerLevel;
    const int windowStart = levelPlan.windowStart;
    // Phase step per sample for a 1 kHz tone: 2π/48 at 48 kHz.
    const double increment = juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;
    double phase = 0.0; // carried from level to level, as is the engine's state
    points.reserve (levelCount);

    for (int step = 0; step < levelCount; ++step)
    {
        const double levelDb = -60.0 + 3.0 * step;
        // A sine's peak is √2 times its RMS. So -20 dB RMS is 0.1 RMS, with a peak of about 0.141.
        const double amplitude = std::pow (10.0, levelDb / 20.0) * std::sqrt (2.0); // RMS at levelDb
        double inSum = 0.0, outSum = 0.0;
        juce::int64 countedSamples = 0;

        for (int start = 0; start < samplesPerLevel; start += blockSize)
        {
            // Checked once per block, so a newer request or thread exit ends the run within one
            // block. The empty curve that results is then not stored by the worker, which only
            // keeps a result when neither happened.
            if (shouldAbort())
                return {};

            // A level's last block is shorter when samplesPerLevel is not a multiple of 256.
            const int n = std::min (blockSize, samplesPerLevel - start);
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = right[(size_t) i] = (float) (std::sin (phase) * amplitude);
                phase += increment;
            }

            const bool measured = start + n > windowStart;
            // Input power is summed before process(), because the port writes its output into the
            // same left and right buffers.
            if (measured)
                for (int i = 0; i < n; ++i)
                    inSum += (double) left[(size_t) i] * left[(size_t) i];

            port->apply (values.data());
            port->process (left.data(), right.data(), n);

            if (measured)
            {
                // Output power is the mean of the two channels' squares.
                for (int i = 0; i < n; ++i)
                    outSum += ((double) left[(size_t) i] * left[(size_t) i] +
                               (double) right[(size_t) i] * right[(size_t) i]) *
                              0.5;
                countedSamples += n;
            }
        }

        // A level the engine turned into non-finite output has no point rather than a made-up one.
        if (countedSamples > 0 && std::isfinite (inSum) && std::isfinite (outSum))
            points.emplace_back (powerDb (inSum / (double) countedSamples), powerDb (outSum / (double) countedSamples));
    }
    return points;
}

} // namespace orvane::hw
