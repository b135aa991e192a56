/*
 * Checks that changes made while audio runs or stops leave no clicks, stale audio or non-finite
 * values. Helpers build a compressing processor and render a generated source block by block, with
 * an optional hook at each block start. Each render keeps the left output. Each test compares a
 * render with a change against a reference: an identical run, the steady signal's largest step,
 * silence, or the same input with zeros in place of bad samples. Every processor is prepared
 * before it renders.
 */
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using orvane::hw::Processor;
using zqtest::makeProcessor;
using zqtest::set;

namespace
{
// Sample rate for every render and for tone, which completes one 1 kHz cycle every 48 samples.
constexpr double rate = 48000.0;

// Sets the main input and output buses to mono; callers use it before prepareToPlay. A failing
// ASSERT_TRUE here returns only from this helper, so the test goes on with the old layout but is
// marked failed.
void makeMono (Processor& processor)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));
}

void setBypass (Processor& processor, bool on)
{
    // The bypass parameter takes a normalized value, so 1 switches bypass on and 0 off.
    processor.getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

/** Runs `total` samples of a source through the processor in blocks; `beforeBlock` may change settings at the
    start of any block. Returns the left output. */
std::vector<float> render (Processor& processor, int total, int block, const std::function<float (int)>& source,
                           const std::function<void (int)>& beforeBlock = {})
{
    // Every output channel gets the same source sample, so stereo carries an identical tone on
    // both sides.
    const int channels = processor.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    std::vector<float> out;
    out.reserve ((size_t) total);
    for (int start = 0; start < total; start += block)
    {
        // The last block may be short: 4800 samples in blocks of 256 give 18 full blocks and a
        // final one of 192.
        const int n = std::min (block, total - start);
        // The hook gets the block's first sample index before the buffer is filled, so a change
        // takes effect exactly at that block boundary.
        if (beforeBlock)
            beforeBlock (start);
        // Keeps the allocation when the final block is shorter; old contents are not kept because
        // every sample is written next.
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, source (start + i));
        // Processing is in place; only channel 0 is collected.
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return out;
}

// Largest absolute difference between neighbouring samples in [from, to); from is raised to 1 so
// x[i - 1] exists, to is clamped to the size, and an empty range gives 0. Serves as the click
// measure.
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

// Largest absolute sample in [from, to), with to defaulting to the end of the vector.
float peakOf (const std::vector<float>& x, size_t from, size_t to = std::numeric_limits<size_t>::max())
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// A steady 1 kHz tone about 10 dB into gain reduction.
float tone (int i)
{
    return 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * i / rate);
}

// Passes quality 1 or 0, which the labels below call 2x and 1x.
std::unique_ptr<Processor> compressing (bool twice)
{
    auto processor = makeProcessor();
    set (*processor, "threshold", -48.0f);
    set (*processor, "compression", 4.0f);
    set (*processor, "quality", twice ? 1.0f : 0.0f);
    return processor;
}
} // namespace

TEST (ProcessorSwitching, SettingsAppliedBeforeTheFirstBlockActFromItsFirstSample)
{
    // Settings made while stopped must not glide in: the render equals one where they were always there.
    for (bool twice : {false, true})
    {
        // The reference gets output gain and mix before its first prepare, then runs and is
        // prepared again, so its history matches the moved run except for when the knobs were set.
        auto fresh = compressing (twice);
        set (*fresh, "outputGain", 12.0f);
        set (*fresh, "mix", 40.0f);
        fresh->prepareToPlay (rate, 256);
        render (*fresh, 4800, 256, tone);
        fresh->prepareToPlay (rate, 256);
        const auto expected = render (*fresh, 9600, 256, tone);

        // The host stops, the user turns the knobs, the host starts again. Output gain and mix act after the
        // filters and the detector, so nothing else differs from a run where they were set all along.
        auto moved = compressing (twice);
        moved->prepareToPlay (rate, 256);
        render (*moved, 4800, 256, tone);
        set (*moved, "outputGain", 12.0f);
        set (*moved, "mix", 40.0f);
        moved->prepareToPlay (rate, 256);
        // Vector equality is exact, so any glide from the old gain or mix would show as a
        // mismatch.
        EXPECT_EQ (render (*moved, 9600, 256, tone), expected) << (twice ? "2x" : "1x");
    }
}

TEST (ProcessorSwitching, BypassGainAndMixChangesNeverStepHarderThanTheSteadySignal)
{
    // from is applied before prepare, to at the switch block.
    struct Change
    {
        const char* name;
        std::function<void (Processor&)> from, to;
    };
    const Change changes[] = {
        {"bypass on", [] (Processor& p) { setBypass (p, false); }, [] (Processor& p) { setBypass (p, true); }},
        {"bypass off", [] (Processor& p) { setBypass (p, true); }, [] (Processor& p) { setBypass (p, false); }},
        {"output gain +12 dB", [] (Processor& p) { set (p, "outputGain", 0.0f); },
         [] (Processor& p) { set (p, "outputGain", 12.0f); }},
        {"output gain -12 dB", [] (Processor& p) { set (p, "outputGain", 12.0f); },
         [] (Processor& p) { set (p, "outputGain", 0.0f); }},
        {"mix 100 % to 0 %", [] (Processor& p) { set (p, "mix", 100.0f); },
         [] (Processor& p) { set (p, "mix", 0.0f); }},
        {"mix 0 % to 100 %", [] (Processor& p) { set (p, "mix", 0.0f); },
         [] (Processor& p) { set (p, "mix", 100.0f); }},
    };
    // One second (48000 samples) settles before the switch; total adds half a second after it.
    const int settle = (int) rate, total = (int) (1.5 * rate);

    for (bool twice : {false, true})
        for (int block : {1, 64, 4096})
            for (const auto& change : changes)
                for (bool mono : {false, true})
                {
                    // Mono runs only with 64-sample blocks and the two bypass changes, whose names
                    // start with 'b'.
                    if (mono && (block != 64 || change.name[0] != 'b'))
                        continue; // mono only changes which channels the fade walks

                    // The steady signal at each of the two settings; the louder one sets the scale.
                    float steady = 0.0f;
                    // Each setting is held for the whole run. The larger of the two largest steps
                    // after settling is the allowed scale: the raw tone alone steps up to about
                    // 0.5 · 2π/48 ≈ 0.065 per sample.
                    for (const auto& setting : {change.from, change.to})
                    {
                        auto processor = compressing (twice);
                        if (mono)
                            makeMono (*processor);
                        setting (*processor);
                        processor->prepareToPlay (rate, block);
                        processor->checkLatency();
                        const auto out = render (*processor, total, block, tone);
                        steady = std::max (steady, largestStep (out, (size_t) settle, out.size()));
                    }

                    auto processor = compressing (twice);
                    if (mono)
                        makeMono (*processor);
                    change.from (*processor);
                    processor->prepareToPlay (rate, block);
                    processor->checkLatency();
                    float grDb = 0.0f;
                    const auto out = render (*processor, total, block, tone,
                                             [&] (int start)
                                             {
                                                 // Switches at the start of the block holding sample
                                                 // settle: with blocks of 4096, 48000 % 4096 = 2944,
                                                 // so the switch is at 45056. With 1 and 64 it is
                                                 // exactly 48000.
                                                 if (start == settle - settle % block)
                                                 {
                                                     // Read just before the change, to show the processor
                                                     // is compressing at the moment of the switch.
                                                     grDb = processor->getPort().gainReductionDb();
                                                     change.to (*processor);
                                                 }
                                             });
                    const auto label = juce::String (change.name) + (twice ? ", 2x" : ", 1x") + ", blocks of " +
                                       juce::String (block) + (mono ? ", mono" : "");
                    // Gain reduction is checked only in stereo and for two of the changes.
                    if (!mono && (juce::String (change.name) == "bypass on" ||
                                  juce::String (change.name).startsWith ("output gain +")))
                    {
                        EXPECT_LT (grDb, -8.0f) << label; // the stereo tone really is being compressed
                    }
                    // The window starts half a second before the switch, so it covers both settled
                    // playback and the transition.
                    EXPECT_LE (largestStep (out, (size_t) settle / 2, out.size()), 1.5f * steady) << label;
                }
}

TEST (ProcessorSwitching, NoStaleAudioAfterBypassOrAHostStop)
{
    // Loud audio, then silence. At 2x the wet path and the dry line are 64 samples long: in the 64 samples after
    // the switch, anything but silence would be audio from before it.
    auto loudThenSilent = [] (int silentFrom)
    { return [silentFrom] (int i) { return i < silentFrom ? tone (i) * 1.6f : 0.0f; }; };
    // With blocks of 256, bypass starts at 24064, the source goes silent at 36096 and bypass ends
    // at 48128.
    const int block = 256;

    {
        auto processor = compressing (true);
        processor->prepareToPlay (rate, block);
        processor->checkLatency();
        const int bypassAt = 94 * block, silentFrom = 141 * block, backAt = 188 * block;
        const auto out = render (*processor, 60000, block, loudThenSilent (silentFrom),
                                 [&] (int start)
                                 {
                                     if (start == bypassAt)
                                         setBypass (*processor, true);
                                     if (start == backAt)
                                         setBypass (*processor, false);
                                 });
        // Confirms loud audio reached the output in the 2000 samples before the switch, so
        // near-silence later means something.
        EXPECT_GT (peakOf (out, (size_t) bypassAt - 2000, (size_t) bypassAt), 0.1f);
        // The 0.8-peak input would show far above 0.002 if any of it came back from before bypass.
        EXPECT_LT (peakOf (out, (size_t) backAt, (size_t) backAt + 64), 0.002f) << "after bypass";
    }
    {
        auto processor = compressing (true);
        set (*processor, "mix", 30.0f);
        processor->prepareToPlay (rate, block);
        processor->checkLatency();
        // The reset and the start of silence share sample 24064; 30 % mix means the dry path is
        // also heard.
        const int stopAt = 94 * block;
        const auto out = render (*processor, 36000, block, loudThenSilent (stopAt),
                                 [&] (int start)
                                 {
                                     if (start == stopAt)
                                         processor->reset(); // a transport jump
                                 });
        EXPECT_GT (peakOf (out, (size_t) stopAt - 2000, (size_t) stopAt), 0.1f);
        EXPECT_LT (peakOf (out, (size_t) stopAt, (size_t) stopAt + 64), 0.002f) << "after a host stop";
    }
}

TEST (ProcessorSwitching, NonFiniteInputReadsAsSilenceEverywhere)
{
    // NaN and both infinities are each fed in place of the zeros of the reference render.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    const int block = 256, total = 24000, badAt = 3000;

    for (bool twice : {false, true})
        for (bool mono : {false, true})
            for (int span : {1, block})
            {
                // A bad sample reads as 0: the render must equal the one with zeros in its place.
                auto source = [&] (float value)
                {
                    return [=] (int i)
                    {
                        // A span of 1 puts one bad sample at 3000; a span of one block fills the
                        // block holding it, 3000 - 184 = 2816 up to 3071.
                        const int first = span == 1 ? badAt : badAt - badAt % block;
                        return i >= first && i < first + span ? value : tone (i) * 0.3f;
                    };
                };
                // The reference has zeros where the bad values go, and is otherwise identical.
                auto clean = compressing (twice);
                if (mono)
                    makeMono (*clean);
                clean->prepareToPlay (rate, block);
                const auto expected = render (*clean, total, block, source (0.0f));

                for (float value : bad)
                {
                    auto processor = compressing (twice);
                    if (mono)
                        makeMono (*processor);
                    processor->prepareToPlay (rate, block);
                    const auto out = render (*processor, total, block, source (value));
                    const auto label = juce::String (value) + (twice ? " 2x" : " 1x") + (mono ? " mono" : " stereo") +
                                       (span == 1 ? ", one sample" : ", one block");
                    // Exact vector equality fails on any NaN in the output, since NaN never
                    // compares equal to itself.
                    ASSERT_EQ (out, expected) << label;

                    std::vector<orvane::hw::MeterFrame> frames;
                    // The meter frames collected during the run must exist, and every peak, mean
                    // square and gain-reduction reading in them must be finite.
                    processor->getTaps().drainFrames (frames);
                    ASSERT_FALSE (frames.empty());
                    for (const auto& f : frames)
                        ASSERT_TRUE (std::isfinite (f.inPeak) && std::isfinite (f.outPeak) &&
                                     std::isfinite (f.inMeanSquare) && std::isfinite (f.outMeanSquare) &&
                                     std::isfinite (f.grDb))
                            << label;
                }
            }
}
