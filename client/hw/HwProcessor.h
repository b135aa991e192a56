/*
 * Declares the host-facing processor a unit runs as. It is built from a UnitSpec, keeps host
 * parameters in an AudioProcessorValueTreeState, and hands audio to a Port. A dry ring delays the
 * unprocessed signal so bypass lines up with the processed path. A timer-driven LatencyWatch calls
 * checkLatency on the message thread. The port's latency and the latency last reported live in
 * atomics, so the getters can be read from any thread without a lock.
 */
#pragma once

#include "client/hw/HwTaps.h"
#include "client/hw/HwUnitSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace orvane::hw
{

/** The host-facing processor of a unit: host parameters, the port on the audio thread, bypass with a
    latency-matched dry ring, metering and latency reporting. */
class Processor : public juce::AudioProcessor
{
public:
    explicit Processor (UnitSpec unitSpec);
    ~Processor() override;

    //==============================================================================
    const juce::String getName() const override;
    juce::StringArray getAlternateDisplayNames() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // A tail length of zero tells the host that output stops with input.
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    // Handing the host this parameter lets it use the processor's own bypass instead of its
    // generic one.
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    const UnitSpec& getSpec() const noexcept { return spec; }
    const ParamSpec* paramSpec (const juce::String& id) const;
    juce::RangedAudioParameter* parameter (const juce::String& id) const;
    juce::AudioProcessorValueTreeState& getTree() noexcept { return tree; }
    Taps& getTaps() noexcept { return taps; }
    Port& getPort() noexcept { return *port; }

    // Relaxed loads suffice: each value stands alone and orders no other data.
    int getPortLatency() const noexcept { return portLatency.load (std::memory_order_relaxed); }
    int getReportedLatency() const noexcept { return reportedLatency.load (std::memory_order_relaxed); }
    // Unlike the latency fields, these are plain members with no atomic access.
    int getPrepareCount() const noexcept { return prepareCount; }
    int getDryCapacity() const noexcept { return dryCapacity; }
    double getLastSampleRate() const noexcept { return lastSampleRate; }

    /** One step of the latency watch: tells the host when the port's latency has changed. */
    void checkLatency();

    /** The host parameters a unit's parameter table describes, plus the bypass parameter. */
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout (const std::vector<ParamSpec>& params);

private:
    // A timer that forwards each tick to checkLatency. It holds a reference to its owner, which is
    // sound because it exists only as a member of that owner.
    struct LatencyWatch final : juce::Timer
    {
        explicit LatencyWatch (Processor& p) : owner (p) {}
        void timerCallback() override { owner.checkLatency(); }
        Processor& owner;
    };

    void keepDry (const float* left, const float* right, int count) noexcept;
    void delayDry (float* left, float* right, int count) noexcept;
    void processPort (float* left, float* right, int count) noexcept;

    UnitSpec spec;
    juce::AudioProcessorValueTreeState tree;
    Taps taps;
    // Initialised in-class with *this, after spec, tree and taps are constructed.
    LatencyWatch latencyWatch { *this };
    std::unique_ptr<Port> port;
    std::vector<juce::RangedAudioParameter*> params;
    // Null until the constructor assigns it; getBypassParameter returns it unchecked.
    juce::RangedAudioParameter* bypassParameter = nullptr;
    std::vector<float> values;
    std::vector<float> monoScratch;
    std::vector<float> dryRing;
    int dryCapacity = 0;
    int dryWritePosition = 0;
    double lastSampleRate = 0.0;
    int prepareCount = 0;
    // Atomic because the getters read these without any lock while other threads may write them.
    std::atomic<int> portLatency { 0 };
    std::atomic<int> reportedLatency { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace orvane::hw
