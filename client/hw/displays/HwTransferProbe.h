#pragma once

#include "client/hw/displays/HwProbe.h"

namespace orvane::hw
{

/** Measures the unit's static curve: a steady 1 kHz tone at 21 levels from -60 to 0 dB RMS, 3 dB apart,
    through a private port. Each point is (input dB RMS, output dB RMS) over the last 0.1 s of 0.35 s at that
    level; the output averages both channels. The thread is "hw transfer probe". */
class TransferProbe : public BasicProbeWorker<std::vector<std::pair<float, float>>>
{
public:
    using Curve = std::vector<std::pair<float, float>>;
    static constexpr int blockSize = 256;
    static constexpr int levelCount = 21;

    explicit TransferProbe (const UnitSpec& unitSpec);
    ~TransferProbe() override;

    /** The identity line when bypassed (no port is built), otherwise measure(). */
    Curve compute (const std::vector<float>& values, double sampleRate, bool bypassed,
                   const ShouldAbort& shouldAbort) override;

    /** An empty list when aborted, or when there are fewer values than the unit has parameters. */
    static Curve measure (const UnitSpec& spec, const std::vector<float>& values, double sampleRate,
                          const ShouldAbort& shouldAbort);

    /** (x, x) for x = -60, -57, …, 0. */
    static Curve identityLine();

    /** How many samples each level runs, where its measuring window starts and how many samples are counted
        (whole 256-sample blocks that end inside the window, so the block straddling its start is counted). */
    struct Plan
    {
        int samplesPerLevel = 0;
        int windowStart = 0;
        int countedPerLevel = 0;
    };
    static Plan plan (double sampleRate) noexcept;
};

} // namespace orvane::hw
