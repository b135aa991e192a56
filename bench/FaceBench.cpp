#include "client/hw/face/HwFaceplate.h"
#include "client/hw/processor/HwProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace
{
using orvane::hw::ControlSpec;

orvane::hw::Theme brandTheme (const orvane::hw::UnitSpec& unit)
{
    auto theme = orvane::hw::Theme::fromJson (unit.face.themeJson);
    theme.loadBrandTypefaces();
    return theme;
}

/** The shipped face 1200 pixels wide, painted once so pictures are decoded and the photograph scaled. */
struct Face
{
    static constexpr int width = 1200;

    Face()
    {
        const auto& unit = processor->getSpec();
        layout = orvane::hw::FaceLayout::forUnit (unit);
        plate = std::make_unique<orvane::hw::Faceplate> (*processor, host, lookAndFeel, unit.face, layout);
        plate->setSize (width, juce::roundToInt ((float) width * layout.height / layout.width));
        canvas = juce::Image (juce::Image::ARGB, plate->getWidth(), plate->getHeight(), true);
        paint (plate->getLocalBounds());
    }

    void paint (juce::Rectangle<int> dirty)
    {
        juce::Graphics g (canvas);
        g.reduceClipRegion (dirty);
        plate->paintEntireComponent (g, false);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<orvane::hw::Processor> processor{dynamic_cast<orvane::hw::Processor*> (createPluginFilter())};
    orvane::hw::Theme theme{brandTheme (processor->getSpec())};
    orvane::hw::LookAndFeel lookAndFeel{theme};
    orvane::hw::QuietFaceHost host;
    orvane::hw::FaceLayout layout;
    std::unique_ptr<orvane::hw::Faceplate> plate;
    juce::Image canvas;
};

// Everything the editor repaints when the window is uncovered or resized to the same size.
void faceFullRepaint (benchmark::State& state)
{
    Face face;
    for (auto _ : state)
        face.paint (face.plate->getLocalBounds());
}

// One refresh of a swinging needle: the meter's rectangle of the photograph, the meter frame and its logo.
// A 2 Hz square wave swings it over most of its scale; each frame is resampled the first time it shows.
void faceMeterRepaint (benchmark::State& state)
{
    Face face;
    face.processor->setViewProperty ("meter", 1);
    auto* meter = face.plate->control ("vu");
    const auto dirty = meter->getBounds();

    orvane::hw::MeterFrame loudFrame, quietFrame;
    loudFrame.samples = quietFrame.samples = 1600;
    loudFrame.outMeanSquare = 0.2f;
    quietFrame.outMeanSquare = 1.0e-5f;
    orvane::hw::UiFeed loud, quiet;
    loud.frames = &loudFrame;
    quiet.frames = &quietFrame;
    loud.frameCount = quiet.frameCount = 1;

    int tick = 0;
    for (auto _ : state)
    {
        meter->feed ((tick++ / 8) % 2 == 0 ? loud : quiet);
        face.paint (dirty);
    }
}

// The first paint at a new size (the editor zoomed): the photograph and every shown strip frame resampled.
void faceRepaintAtNewSize (benchmark::State& state)
{
    Face face;
    int width = Face::width;
    for (auto _ : state)
    {
        width = width == Face::width ? Face::width - 1 : Face::width;
        face.plate->setSize (width, juce::roundToInt ((float) width * face.layout.height / face.layout.width));
        face.paint (face.plate->getLocalBounds());
    }
}

// One 30 Hz tick's worth of meter frames (48 kHz in 64-sample blocks) handed to every control.
void faceFeed (benchmark::State& state)
{
    Face face;
    face.processor->setViewProperty ("meter", 1);
    std::vector<orvane::hw::MeterFrame> frames (25);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        auto& f = frames[i];
        f.samples = 64;
        f.outMeanSquare = f.inMeanSquare = 0.01f * (1.0f + std::sin ((float) i));
        f.outPeak = f.inPeak = 0.3f;
        f.grDb = -3.0f;
    }
    orvane::hw::UiFeed loud, quiet;
    loud.frames = frames.data();
    loud.frameCount = (int) frames.size();
    quiet = loud;
    quiet.frameCount = 0;

    bool flip = false;
    for (auto _ : state)
    {
        face.plate->feed (flip ? loud : quiet);
        flip = !flip;
    }
}
} // namespace

BENCHMARK (faceFullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (faceMeterRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (faceFeed)->Unit (benchmark::kMicrosecond);
BENCHMARK (faceRepaintAtNewSize)->Unit (benchmark::kMillisecond);
