#include "client/hw/displays/HwDisplays.h"
#include "client/hw/processor/HwProcessor.h"
#include "client/hw/displays/HwTransferProbe.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace
{
using namespace orvane::hw;

std::unique_ptr<Processor> makeProcessor()
{
    return std::unique_ptr<Processor> (dynamic_cast<Processor*> (createPluginFilter()));
}

// A setting that compresses the louder half of the levels, as users run it.
std::vector<float> compressingValues (Processor& processor, bool twice)
{
    auto set = [&] (const char* id, float value)
    {
        auto* p = processor.parameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("threshold", -40.0f);
    set ("compression", 4.0f);
    set ("quality", twice ? 1.0f : 0.0f);
    std::vector<float> values;
    for (const auto& p : processor.getSpec().params)
        values.push_back (processor.parameter (p.id)->getValue());
    return values;
}

// One whole measurement of the static curve (7.35 s of audio at 48 kHz) on the calling thread.
void transferMeasurement (benchmark::State& state)
{
    const bool twice = state.range (0) != 0;
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    const auto values = compressingValues (*processor, twice);
    size_t points = 0;
    for (auto _ : state)
    {
        const auto curve = TransferProbe::measure (processor->getSpec(), values, 48000.0, [] { return false; });
        points = curve.size();
        benchmark::DoNotOptimize (curve.data());
    }
    state.counters["points"] = (double) points;
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * 21.0 * 16800.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (twice ? "48 kHz 2x" : "48 kHz 1x");
}

// The transfer probe, noting when a running measurement first sees that it must give up.
class TimedTransferProbe final : public BasicProbeWorker<TransferProbe::Curve>
{
public:
    using Clock = std::chrono::steady_clock;

    explicit TimedTransferProbe (const UnitSpec& unitSpec)
        : BasicProbeWorker ("hw transfer probe", unitSpec)
    {
    }
    ~TimedTransferProbe() override { stopWorker(); }

    TransferProbe::Curve compute (const std::vector<float>& values, double rate, bool,
                                  const ShouldAbort& shouldAbort) override
    {
        started = true;
        return TransferProbe::measure (spec, values, rate,
                                       [this, &shouldAbort]
                                       {
                                           ++checks;
                                           if (!shouldAbort())
                                               return false;
                                           checksAtAbort = checks.load();
                                           abortSeenAt = Clock::now().time_since_epoch().count();
                                           return true;
                                       });
    }

    std::atomic<bool> started{false};
    std::atomic<Clock::rep> abortSeenAt{0};
    std::atomic<long> checks{0}; // one per 256-sample block
    std::atomic<long> checksAtAbort{0};
};

// From a new request to the moment the running measurement sees it and gives up. The bench thread sleeps
// meanwhile, so it does not compete with the worker for a core.
void requestToAbort (benchmark::State& state)
{
    using Clock = TimedTransferProbe::Clock;
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    const auto values = compressingValues (*processor, false);
    TimedTransferProbe probe (processor->getSpec());
    std::vector<double> seconds;
    long blocksAfterRequest = 0;

    for (auto _ : state)
    {
        probe.started = false;
        probe.request (values, 48000.0, false);
        while (!probe.started)
            juce::Thread::sleep (1);
        juce::Thread::sleep (3); // well inside the running measurement

        probe.abortSeenAt = 0;
        probe.started = false;
        const auto requestedAt = Clock::now().time_since_epoch().count();
        probe.request (values, 48000.0, false);
        const long checksAfterRequest = probe.checks;
        while (probe.abortSeenAt == 0)
            juce::Thread::sleep (1);
        blocksAfterRequest = std::max (blocksAfterRequest, probe.checksAtAbort - checksAfterRequest - 1);
        seconds.push_back (std::chrono::duration<double> (Clock::duration (probe.abortSeenAt - requestedAt)).count());
        state.SetIterationTime (seconds.back());
    }

    // A busy machine delays the worker now and then; the median shows the usual case.
    std::sort (seconds.begin(), seconds.end());
    state.counters["median_us"] = seconds[seconds.size() / 2] * 1e6;
    state.counters["p90_us"] = seconds[seconds.size() * 9 / 10] * 1e6;
    // Blocks the worker processed after the request was posted, before the check that saw it (at most the one
    // under way; 0 or less when the worker saw it before this thread looked).
    state.counters["max_blocks_late"] = (double) blocksAfterRequest;
}

struct Panes
{
    Panes()
    {
        theme.loadBrandTypefaces();
        // The widths the display unit gives the panes in a 1200-pixel editor at 100 %.
        for (const auto& [kind, width] : {std::pair{DisplayKind::readouts, 132},
                                          {DisplayKind::grHistory, 299},
                                          {DisplayKind::transfer, 299},
                                          {DisplayKind::needle, 220}})
        {
            panes.push_back (makeDisplay (kind, lookAndFeel, face));
            panes.back()->setSize (width, 196);
        }
        static_cast<TransferDisplay&> (*panes[2]).setCurve (TransferProbe::identityLine());
    }

    Theme theme;
    LookAndFeel lookAndFeel{theme};
    FaceSpec face;
    std::vector<std::unique_ptr<Display>> panes;
};

// One editor tick: 1/30 s of 64-sample blocks at 48 kHz (25 frames) into every pane.
void paneTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Panes panes;
    std::vector<MeterFrame> frames (25);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = {0.5f, 0.3f, 0.1f, 0.04f, -6.0f - (float) i * 0.1f, 0.0f, 64, false};
    UiFeed feed;
    feed.frames = frames.data();
    feed.frameCount = (int) frames.size();
    feed.sampleRate = 48000.0;

    for (auto _ : state)
        for (auto& pane : panes.panes)
            pane->feed (feed);
}

// One repaint of a pane at 100 %, after a few seconds of signal.
void paneRepaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Panes panes;
    auto& pane = *panes.panes[(size_t) state.range (0)];
    MeterFrame frame{0.5f, 0.3f, 0.1f, 0.04f, -6.0f, 0.0f, 1600, false};
    UiFeed feed;
    feed.frames = &frame;
    feed.frameCount = 1;
    for (int i = 0; i < 180; ++i)
    {
        frame.grDb = -6.0f - 4.0f * std::sin ((float) i * 0.1f);
        pane.feed (feed);
    }

    juce::Image image (juce::Image::ARGB, pane.getWidth(), pane.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        pane.paintEntireComponent (g, true);
    }
    state.SetLabel (pane.title.toStdString());
}
} // namespace

BENCHMARK (transferMeasurement)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (requestToAbort)->UseManualTime()->Iterations (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (paneTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (paneRepaint)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
