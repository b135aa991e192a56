/*
 * Declares the port that owns one dud engine and one calibration layer. The engine, the layer and
 * the scratch buffers are private state; from outside they are reached only through the two const
 * getters.
 */
#pragma once

#include "client/hw/processor/HwUnitLayer.h"
#include "client/hw/processor/HwUnitSpec.h"
#include "unit/DudEngine.h"

#include <vector>

namespace dided
{

/** The VCA compressor's port: calibrated settings in, the engine on double chunks, the output stage after. */
class DiDedPort final : public orvane::hw::Port
{
public:
    DiDedPort();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reconfigure (double sampleRate, int maximumBlockSize) override;
    void apply (const float* normalisedValues) override;
    void process (float* left, float* right, int count) override;
    void processKeyed (float* left, float* right, int count, const float* keyLeft, const float* keyRight) override;
    void processPairedMono (float* left, float* silentRight, int count, const float* keyLeft,
                            const float* keyRight) override;
    void stop() override;
    float gainReductionDb() const override;
    int latencySamples() const override;
    void setReference (bool shouldBeReference) override;
    bool isReference() const override;

    // The host array that apply reads holds this many values, in the order of the Value enum in
    // the source.
    static constexpr int kValueCount = 7;

    const dud::Engine& getEngine() const noexcept { return engine; }
    const orvane::hw::UnitLayer& getLayer() const noexcept { return layer; }

private:
    void sizeScratch (int maximumBlockSize);
    void run (float* left, float* right, int count, const float* keyLeft, const float* keyRight, bool rightHeard);

    dud::Engine engine;
    // The last values applied; apply compares against them so that it can skip settings that are
    // unchanged.
    float applied[kValueCount]{};
    // appliedOnce forces the first apply through; appliedReference records the layer mode that the
    // cached values were applied under.
    bool appliedOnce = false, appliedReference = false;
    // Double-precision copies of one chunk; their size sets the chunk length that run uses.
    std::vector<double> inL, inR, outL, outR, keyL, keyR;
    orvane::hw::UnitLayer layer;
};

} // namespace dided
