#include "client/hw/editor/HwEditor.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace orvane::hw;

struct OpenEditor
{
    OpenEditor()
        : processor (dynamic_cast<Processor*> (createPluginFilter()))
        , editor (*processor)
    {
        // The curve of this setting is measured once; the benchmarks then see a settled display unit.
        auto& unit = editor.getDisplayUnit();
        unit.updateCurve (48000.0);
        for (int i = 0; i < 500 && unit.getCurveProbe()->hasPendingRequest(); ++i)
            juce::Thread::sleep (10);
        for (int i = 0; i < 500 && !unit.getCurveProbe()->hasResult(); ++i)
            juce::Thread::sleep (10);
        unit.updateCurve (48000.0);
    }

    std::unique_ptr<Processor> processor;
    Editor editor;
};

// 30 Hz worth of 64-sample blocks at 48 kHz: 25 frames with moving levels and gain reduction.
std::vector<MeterFrame> tickOfFrames (int tick)
{
    std::vector<MeterFrame> frames (25);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto phase = (float) (tick * 25 + (int) i) * 0.05f;
        auto& f = frames[i];
        f.inPeak = 0.5f + 0.4f * std::sin (phase);
        f.outPeak = 0.7f * f.inPeak;
        f.inMeanSquare = 0.5f * f.inPeak * f.inPeak;
        f.outMeanSquare = 0.5f * f.outPeak * f.outPeak;
        f.grDb = -6.0f - 4.0f * std::sin (phase);
        f.thresholdDb = -40.0f;
        f.samples = 64;
    }
    return frames;
}

// One display-unit tick: the curve key check, four panes and the advanced strip.
void displayUnitTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OpenEditor open;
    auto& unit = open.editor.getDisplayUnit();
    std::vector<float> history (8192, 0.0f);
    int tick = 0;
    for (auto _ : state)
    {
        const auto frames = tickOfFrames (tick++);
        UiFeed feed;
        feed.frames = frames.data();
        feed.frameCount = (int) frames.size();
        feed.sampleRate = 48000.0;
        feed.inputHistory = feed.outputHistory = feed.sideHistory = history.data();
        feed.historyLength = (int) history.size();
        unit.feed (feed);
    }
}

// One full repaint of the display unit at 100 % (1152 x 306), panes and controls included.
void displayUnitRepaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OpenEditor open;
    auto& unit = open.editor.getDisplayUnit();
    juce::Image canvas (juce::Image::ARGB, unit.getWidth(), unit.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        unit.paintEntireComponent (g, false);
    }
    state.SetLabel ((juce::String (unit.getWidth()) + " x " + juce::String (unit.getHeight()) + " px").toStdString());
}

} // namespace

BENCHMARK (displayUnitTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (displayUnitRepaint)->Unit (benchmark::kMillisecond);
