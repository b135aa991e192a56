#include "client/hw/editor/HwEditor.h"
#include "support/BenchSignals.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 64;
constexpr int samplesPerTick = 1600; // 48 kHz at the editor's 30 Hz

std::unique_ptr<orvane::hw::Processor> makeProcessor()
{
    std::unique_ptr<orvane::hw::Processor> processor (dynamic_cast<orvane::hw::Processor*> (createPluginFilter()));
    processor->prepareToPlay (rate, block);
    return processor;
}

/** Draws the whole editor as its first paint in a window does. */
void paintWhole (orvane::hw::Editor& editor, juce::Image& canvas)
{
    juce::Graphics g (canvas);
    editor.paintEntireComponent (g, false);
}

/** Opens the editor (constructor to first paint, at 100 %) with nothing decoded: the compiled-in pictures are
    decoded again, as for the first editor a host opens after loading the plug-in. */
void editorOpenCold (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
        auto editor = std::make_unique<orvane::hw::Editor> (*processor);
        juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        paintWhole (*editor, canvas);

        state.PauseTiming(); // closing is not part of opening
        editor.reset();
        state.ResumeTiming();
    }
}

/** Opens the editor while the pictures are decoded: another editor of the plug-in is open (or one closed less
    than five seconds ago, while the image cache still keeps them). */
void editorOpenWarm (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    auto keeper = std::make_unique<orvane::hw::Editor> (*processor);
    for (auto _ : state)
    {
        auto editor = std::make_unique<orvane::hw::Editor> (*processor);
        juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        paintWhole (*editor, canvas);

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

/** An open editor at 100 %, painted once, on a processor playing a loud tone. */
struct OpenEditor
{
    OpenEditor()
    {
        canvas = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        paintWhole (*editor, canvas);
        editor->tick();
    }

    /** What the audio thread leaves between two ticks: 1/30 s of audio in blocks of 64, one meter frame each. */
    void playOneTick (bool samplesWanted)
    {
        processor->getTaps().wantSamples.store (samplesWanted);
        juce::MidiBuffer midi;
        for (int start = 0; start < samplesPerTick; start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, tone.data() + (start + offset) % (int) (tone.size() - block), block);
            processor->processBlock (buffer, midi);
        }
        offset = (offset + samplesPerTick) % (int) (tone.size() - block);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<orvane::hw::Processor> processor = makeProcessor();
    std::unique_ptr<orvane::hw::Editor> editor = std::make_unique<orvane::hw::Editor> (*processor);
    juce::Image canvas;
    std::vector<float> tone = zqbench::tone<float> (48000, 0.7);
    juce::AudioBuffer<float> buffer{2, block};
    int offset = 0;
};

// One 30 Hz tick with the audio stopped: nothing waiting in the taps.
void editorTickIdle (benchmark::State& state)
{
    OpenEditor open;
    for (auto _ : state)
        open.editor->tick();
}

// One 30 Hz tick with 1/30 s of frames waiting (25 blocks of 64 at 48 kHz); with argument 1 also 1600 samples in
// each of the three sample streams, as when a display asks for them.
void editorTickWithFrames (benchmark::State& state)
{
    OpenEditor open;
    const auto samplesWanted = state.range (0) != 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        open.playOneTick (samplesWanted);
        state.ResumeTiming();
        open.editor->tick();
    }
}

// Everything the editor draws when the window is uncovered, at 100 %.
void editorFullRepaint (benchmark::State& state)
{
    OpenEditor open;
    for (auto _ : state)
        paintWhole (*open.editor, open.canvas);
}

// The area every tick repaints while the displays are open: the advanced strip of the display unit, so that its
// value chips follow automation. At 30 Hz this is most of what an idle editor costs.
void editorAdvancedStripRepaint (benchmark::State& state)
{
    OpenEditor open;
    auto& unit = open.editor->getDisplayUnit();
    const auto strip = open.editor->getLocalArea (&unit, unit.stripArea().getSmallestIntegerContainer());
    for (auto _ : state)
    {
        juce::Graphics g (open.canvas);
        g.reduceClipRegion (strip);
        open.editor->paintEntireComponent (g, false);
    }
    state.counters["pixels"] = (double) strip.getWidth() * strip.getHeight();
}
} // namespace

BENCHMARK (editorOpenCold)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (editorOpenWarm)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (editorTickIdle)->Unit (benchmark::kMicrosecond);
BENCHMARK (editorTickWithFrames)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->Iterations (3000);
BENCHMARK (editorFullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (editorAdvancedStripRepaint)->Unit (benchmark::kMicrosecond);
