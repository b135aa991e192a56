#include "client/hw/processor/HwProcessor.h"
#include "support/BenchSignals.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The whole processBlock as a host pays for it: stereo, 48 kHz, sustained gain reduction.
void processBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const bool twice = state.range (1) != 0;

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<orvane::hw::Processor> processor (dynamic_cast<orvane::hw::Processor*> (createPluginFilter()));
    auto set = [&] (const char* id, float value)
    {
        auto* p = processor->parameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("threshold", -57.0f);
    set ("compression", 8.0f);
    set ("quality", twice ? 1.0f : 0.0f);
    processor->prepareToPlay (48000.0, block);

    const auto tone = zqbench::tone<float> ((size_t) block * 64, 0.7);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t offset = 0;
    // Nobody drains the meter frames here, as with the editor closed: the full FIFO drops them.
    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, tone.data() + offset, block);
        buffer.copyFrom (1, 0, tone.data() + offset, block);
        processor->processBlock (buffer, midi);
        offset = (offset + (size_t) block) % tone.size();
    }
    const float gr = processor->getTaps().lastGrDb.load();
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["gr_db"] = gr;
    state.SetLabel ((juce::String (block) + (twice ? " 2x" : " 1x")).toStdString());
}
} // namespace

BENCHMARK (processBlock)
    ->Args ({64, 0})
    ->Args ({512, 0})
    ->Args ({64, 1})
    ->Args ({512, 1})
    ->Unit (benchmark::kMicrosecond);
