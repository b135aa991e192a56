#include "client/hw/processor/HwProcessor.h"
#include "support/BenchSignals.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <ctime>
#include <functional>

namespace
{
/** The cheapest plug-in a host can run: one gain, ramped from the last block's value. It is processed the same way
    in the same run, so the ratio of the two costs stays put while the machine's speed wanders. */
class GainStage final : public juce::AudioProcessor
{
public:
    GainStage()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo())
                                    .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
        addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID ("gain", 1), "Gain", 0.0f, 2.0f, 0.8f));
    }

    using juce::AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const float target = gain->get();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGainRamp (ch, 0, buffer.getNumSamples(), last, target);
        last = target;
    }

    const juce::String getName() const override { return "Gain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioParameterFloat* gain = nullptr;
    float last = 0.8f;
};

/** Feeds blocks of a fixed programme through one processor, as a host does: the input is written into the buffer
    and the processor runs on it. */
struct Feed
{
    Feed (juce::AudioProcessor& p, int blockSize, int channelCount)
        : processor (p)
        , block (blockSize)
        , channels (channelCount)
        , left (zqbench::pinkNoise<float> ((size_t) block * 256, 0.5, 7u))
        , right (zqbench::pinkNoise<float> ((size_t) block * 256, 0.5, 11u))
        , buffer (channels, block)
    {
        if (channels == 1)
        {
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            processor.setBusesLayout (layout);
        }
        processor.prepareToPlay (48000.0, block);
    }

    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.copyFrom (0, 0, left.data() + offset, block);
            if (channels == 2)
                buffer.copyFrom (1, 0, right.data() + offset, block);
            processor.processBlock (buffer, midi);
            offset = (offset + (size_t) block) % left.size();
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    juce::AudioProcessor& processor;
    const int block, channels;
    const std::vector<float> left, right;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    size_t offset = 0;
};

// The thread's own processor time, as the host measurement does: on a busy machine, time spent descheduled is not
// the plug-in's cost.
double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

double secondsOf (const std::function<void()>& work)
{
    const double start = threadSeconds();
    work();
    return threadSeconds() - start;
}

/** The whole processBlock as a host pays for it: pink noise at 48 kHz under sustained gain reduction, with the gain
    stage timed in the same loop. Arguments: block size, quality (0 = 1x), channels. ns_per_frame counts a frame as
    one sample of every channel; ratio is ours over the gain stage. */
void processBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const bool twice = state.range (1) != 0;
    const int channels = (int) state.range (2);

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<orvane::hw::Processor> processor (dynamic_cast<orvane::hw::Processor*> (createPluginFilter()));
    auto set = [&] (const char* id, float value)
    {
        auto* p = processor->parameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("threshold", -55.0f);
    set ("compression", 8.0f);
    set ("quality", twice ? 1.0f : 0.0f);
    GainStage gainStage;

    Feed ours (*processor, block, channels), gain (gainStage, block, channels);
    const int blocksPerRound = std::max (1, 16384 / block);
    ours.run (blocksPerRound); // past the first block's set-up and into gain reduction
    gain.run (blocksPerRound);

    // Nobody drains the meter frames here, as with the editor closed: the full FIFO drops them.
    double oursSeconds = 0.0, gainSeconds = 0.0;
    for (auto _ : state)
    {
        const double seconds = secondsOf ([&] { ours.run (blocksPerRound); });
        gainSeconds += secondsOf ([&] { gain.run (blocksPerRound); });
        oursSeconds += seconds;
        state.SetIterationTime (seconds);
    }
    const double frames = (double) state.iterations() * blocksPerRound * block;
    state.counters["ns_per_frame"] = 1e9 * oursSeconds / frames;
    state.counters["gain_ns_per_frame"] = 1e9 * gainSeconds / frames;
    state.counters["ratio"] = oursSeconds / gainSeconds;
    state.counters["gr_db"] = processor->getTaps().lastGrDb.load();
    state.SetLabel (
        (juce::String (block) + (twice ? " 2x " : " 1x ") + (channels == 2 ? "stereo" : "mono")).toStdString());
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({"block", "2x", "channels"})
    ->ArgsProduct ({{64, 512}, {0, 1}, {1, 2}})
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
