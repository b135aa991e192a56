/*
 * Adapts the dud engine to the hardware port. apply maps seven normalised host values to engine
 * settings, sending threshold, ratio and side-chain filter through the unit layer's calibration
 * unless the layer is in reference mode. run copies float audio into double scratch buffers in
 * chunks of the prepared block size, runs the engine, copies the result back, then hands the block
 * to the layer's output stage. Before prepare the scratch is empty and audio passes untouched.
 */
#include "unit/DiDedPort.h"

#include "unit/DiDedTable.h"

#include <algorithm>
#include <cmath>

namespace dided
{
namespace
{
enum Value
{
    threshold = 0,
    compression = 1,
    outputGain = 2,
    mix = 3,
    scHighpass = 4,
    quality = 5,
    scSource = 6
};
static_assert (DiDedPort::kValueCount == scSource + 1);

// Applies one calibration entry (common list) when the table has it and it is not the identity.
double calibrated (const orvane::hw::UnitLayer& layer, int entryIndex, double value)
{
    // An index past the table's entries leaves the value as it is.
    if (layer.getTable().count <= entryIndex)
        return value;
    const auto& entry = layer.getTable().entries[entryIndex];
    const double adjustment = layer.entryValue (entryIndex, -1);
    // An adjustment exactly equal to the entry's identity is skipped, so the value comes back bit
    // for bit.
    if (adjustment == orvane::unit::identityOf (entry))
        return value;
    // Mode 0 scales the value; any other mode adds the adjustment in the value's own units.
    return entry.mode == 0 ? value * adjustment : value + adjustment;
}
} // namespace

DiDedPort::DiDedPort()
    : layer (orvane::unit::tables::DiDed::table)
{
}

void DiDedPort::sizeScratch (int maximumBlockSize)
{
    // A block size of zero or less still gets one-sample buffers, so run works sample by sample
    // instead of not at all.
    const auto size = (size_t) std::max (maximumBlockSize, 1);
    for (auto* scratch : {&inL, &inR, &outL, &outR, &keyL, &keyR})
        scratch->assign (size, 0.0);
}

void DiDedPort::prepare (double sampleRate, int maximumBlockSize)
{
    engine.sampleRate = sampleRate;
    engine.reset();
    sizeScratch (maximumBlockSize);
    layer.prepare (sampleRate);
}

void DiDedPort::reconfigure (double sampleRate, int maximumBlockSize)
{
    engine.sampleRate = sampleRate;
    // Unlike prepare, this keeps the engine's filter state, and the scratch only grows, never
    // shrinks.
    engine.resetDynamics();
    if ((int) inL.size() < maximumBlockSize)
        sizeScratch (maximumBlockSize);
    layer.prepare (sampleRate);
}

void DiDedPort::stop()
{
    engine.resetDynamics();
    layer.reset();
}

void DiDedPort::apply (const float* values)
{
    // The host hands the same values block after block: the settings are formed again only when one changes.
    const bool reference = layer.isReference();
    // The reference flag is part of the check: switching it changes the mapping even when every
    // value is the same.
    if (appliedOnce && reference == appliedReference && std::equal (values, values + kValueCount, applied))
        return;
    std::copy (values, values + kValueCount, applied);
    appliedReference = reference;
    appliedOnce = true;

    if (reference)
    {
        engine.threshold = values[threshold];
        engine.ratio = values[compression];
        engine.sidechainFilter = values[scHighpass];
    }
    else
    {
        // Position to dB and back: 0.5 gives -48 dB; an additive adjustment a makes it -48 + a,
        // clamped to -96..0, returned as (-48 + a + 96) / 96.
        const double thresholdDb = std::clamp (calibrated (layer, 0, 96.0 * values[threshold] - 96.0), -96.0, 0.0);
        engine.threshold = (float) ((thresholdDb + 96.0) / 96.0);

        const double position = values[compression];
        // Position to ratio by a fourth power: 0.5 gives 1 + 99 * 0.0625 = 7.1875:1; with no
        // adjustment, the fourth root of (7.1875 - 1) / 99 gives 0.5 back.
        const double ratio =
            std::clamp (calibrated (layer, 1, 1.0 + 99.0 * position * position * position * position), 1.0, 100.0);
        engine.ratio = (float) std::pow ((ratio - 1.0) / 99.0, 0.25);

        // Position to the side-chain high-pass at 20 to 500 Hz: 0.5 gives 260 Hz, and (260 - 20) /
        // 480 gives 0.5 back.
        const double hz = std::clamp (calibrated (layer, 2, 480.0 * values[scHighpass] + 20.0), 20.0, 500.0);
        engine.sidechainFilter = (float) ((hz - 20.0) / 480.0);
    }

    engine.outputGain = values[outputGain];
    engine.mix = values[mix];
    // Switch values count as on from 0.5 up.
    engine.externalSidechain = values[scSource] >= 0.5f;
    engine.engaged = true;
    engine.oversample = values[quality] >= 0.5f;
}

void DiDedPort::process (float* left, float* right, int count)
{
    processKeyed (left, right, count, nullptr, nullptr);
}

void DiDedPort::processKeyed (float* left, float* right, int count, const float* keyLeft, const float* keyRight)
{
    run (left, right, count, keyLeft, keyRight, true);
}

// The silent right input still reaches the detector's average; only its output, which nobody hears, is skipped.
void DiDedPort::processPairedMono (float* left, float* silentRight, int count, const float* keyLeft,
                                   const float* keyRight)
{
    run (left, silentRight, count, keyLeft, keyRight, false);
}

void DiDedPort::run (float* left, float* right, int count, const float* keyLeft, const float* keyRight,
                     bool rightHeard)
{
    const int chunk = (int) inL.size();
    if (chunk == 0)
        return; // not prepared yet: the audio passes untouched
    // A mono key feeds both of the detector's key inputs, so that their average is the key itself.
    if (keyRight == nullptr)
        keyRight = keyLeft;
    const bool keyed = engine.externalSidechain && keyLeft != nullptr;
    for (int start = 0; start < count; start += chunk)
    {
        // A block longer than the scratch runs in pieces: 1000 samples with 512-sample scratch go
        // as 512, then 488.
        const int n = std::min (chunk, count - start);
        for (int i = 0; i < n; ++i)
        {
            inL[(size_t) i] = left[start + i];
            inR[(size_t) i] = right[start + i];
        }
        if (keyed)
            for (int i = 0; i < n; ++i)
            {
                keyL[(size_t) i] = keyLeft[start + i];
                keyR[(size_t) i] = keyRight[start + i];
            }
        // Without a key the external detector hears silence: the engine reads absent key inputs as 0.
        engine.process (inL.data(), inR.data(), outL.data(), rightHeard ? outR.data() : nullptr, n,
                        keyed ? keyL.data() : nullptr, keyed ? keyR.data() : nullptr);
        for (int i = 0; i < n; ++i)
            left[start + i] = (float) outL[(size_t) i];
        if (rightHeard)
            for (int i = 0; i < n; ++i)
                right[start + i] = (float) outR[(size_t) i];
    }
    // The output stage runs once over the whole block, after every chunk; with the right channel
    // unheard it sees only the left.
    layer.process (left, rightHeard ? right : nullptr, count);
}

float DiDedPort::gainReductionDb() const
{
    return (float) engine.lastGainChangeDb();
}

int DiDedPort::latencySamples() const
{
    // Only the 2x path delays the signal, by the dry delay line's length; otherwise the host is
    // told 0.
    return engine.oversample ? dud::kOversampledDelay : 0;
}

void DiDedPort::setReference (bool shouldBeReference)
{
    layer.setReference (shouldBeReference);
}

bool DiDedPort::isReference() const
{
    return layer.isReference();
}

} // namespace dided
