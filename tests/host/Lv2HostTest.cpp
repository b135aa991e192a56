// An independent LV2 host on lilv: it knows the plug-in through its bundle's description and its ports only.
#include "LilvHost.h"

#include "../support/ToolRunner.h"
#include "../support/WavFiles.h"
#include "DuckingSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
const std::string bundle = ZQ_LV2_BUNDLE;
const std::string uri = ZQ_LV2_URI;

std::unique_ptr<zqtest::LilvHost> load()
{
    return zqtest::LilvHost::load (bundle, uri, rate, block);
}

juce::AudioBuffer<float> testSignal (int channels)
{
    juce::AudioBuffer<float> signal (channels, (int) rate);
    juce::Random random (5);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const float burst = std::fmod (t, 0.25) < 0.08 ? 1.0f : 0.15f;
        for (int ch = 0; ch < channels; ++ch)
            signal.setSample (ch, i,
                              burst * (0.5f * (float) std::sin (2.0 * M_PI * (110.0 + 55.0 * ch) * t) +
                                       0.1f * (random.nextFloat() - 0.5f)));
    }
    return signal;
}

/** Plays the whole signal through the host in blocks, in place. */
void play (zqtest::LilvHost& host, juce::AudioBuffer<float>& audio)
{
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const int n = std::min (block, audio.getNumSamples() - start);
        host.run (audio.getWritePointer (0, start),
                  audio.getNumChannels() > 1 ? audio.getWritePointer (1, start) : nullptr, n);
    }
}

/** What the offline renderer makes of the signal at these settings. */
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const juce::StringArray& settings)
{
    const juce::TemporaryFile in (".wav"), out (".wav");
    EXPECT_TRUE (zqtest::writeWav (in.getFile(), input));
    juce::StringArray args{"render", in.getFile().getFullPathName(), out.getFile().getFullPathName(), "--block",
                           juce::String (block)};
    for (const auto& s : settings)
        args.addArray ({"--set", s});
    const auto outcome = zqtest::runTool (args);
    EXPECT_EQ (outcome.exitCode, 0u) << outcome.output;
    return zqtest::readWav (out.getFile());
}

/** The offline renderer's output for the signal with this key. */
juce::AudioBuffer<float> renderWithKey (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& key,
                                       const juce::StringArray& settings)
{
    const juce::TemporaryFile in (".wav"), keyFile (".wav"), out (".wav");
    EXPECT_TRUE (zqtest::writeWav (in.getFile(), input));
    EXPECT_TRUE (zqtest::writeWav (keyFile.getFile(), key));
    juce::StringArray args{"render", in.getFile().getFullPathName(), out.getFile().getFullPathName(), "--block",
                           juce::String (block), "--key", keyFile.getFile().getFullPathName()};
    for (const auto& s : settings)
        args.addArray ({"--set", s});
    const auto outcome = zqtest::runTool (args);
    EXPECT_EQ (outcome.exitCode, 0u) << outcome.output;
    return zqtest::readWav (out.getFile());
}

/** The largest difference between the hosted output, `latency` samples late, and the rendered one. */
double largestDifference (const juce::AudioBuffer<float>& hosted, const juce::AudioBuffer<float>& rendered, int latency)
{
    if (rendered.getNumChannels() != hosted.getNumChannels() || rendered.getNumSamples() != hosted.getNumSamples())
        return 1.0e9;
    double largest = 0.0;
    for (int ch = 0; ch < hosted.getNumChannels(); ++ch)
        for (int i = 0; i + latency < hosted.getNumSamples(); ++i)
            largest =
                std::max (largest, (double) std::abs (hosted.getSample (ch, i + latency) - rendered.getSample (ch, i)));
    return largest;
}

/** The plug-in's own XML inside a saved state, decoded without the plug-in's code; empty when there is none. */
juce::String ownStateXml (const std::string& state)
{
    const juce::String text (state);
    for (int start = text.indexOfChar ('"'); start >= 0; start = text.indexOfChar (start + 1, '"'))
    {
        const int end = text.indexOfChar (start + 1, '"');
        juce::MemoryBlock blob;
        if (end > start && blob.fromBase64Encoding (text.substring (start + 1, end)) && blob.getSize() > 8)
            return juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 9);
        start = end;
    }
    return {};
}

struct Settings
{
    const char* name;
    std::vector<std::pair<std::string, float>> ports;
    juce::StringArray render;
    int channels;
    int latency;
};

const Settings compressing{
    "stereo, 1x",
    {{"threshold", -50.0f}, {"compression", 6.0f}, {"outputGain", 3.0f}, {"mix", 80.0f}, {"scHighpass", 100.0f}},
    {"threshold=-50", "compression=6", "outputGain=3", "mix=80", "scHighpass=100"},
    2,
    0};
} // namespace

TEST (Lv2Bundle, DescribesEveryParameterAsAControlPortWithItsRange)
{
    auto host = load();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->pluginClass(), "http://lv2plug.in/ns/lv2core#CompressorPlugin");

    struct Expected
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
    };
    const Expected controls[] = {
        {"threshold", "Threshold", -96.0f, 0.0f, 0.0f},
        {"compression", "Compression", 1.0f, 100.0f, 2.0f},
        {"outputGain", "Output Gain", -20.0f, 20.0f, 0.0f},
        {"mix", "Mix", 0.0f, 100.0f, 100.0f},
        {"scHighpass", "Sidechain HPF", 20.0f, 500.0f, 20.0f},
        {"quality", "Quality", 0.0f, 1.0f, 0.0f},
        {"enabled", "Enabled", 0.0f, 1.0f, 1.0f},
        {"scSource", "SC Source", 0.0f, 1.0f, 0.0f},
    };
    for (const auto& e : controls)
    {
        SCOPED_TRACE (e.symbol);
        const auto& ports = host->ports();
        const auto it = std::find_if (ports.begin(), ports.end(), [&] (const auto& p) { return p.symbol == e.symbol; });
        ASSERT_NE (it, ports.end());
        EXPECT_TRUE (it->input && it->control);
        EXPECT_EQ (it->name, e.name);
        EXPECT_FLOAT_EQ (it->minimum, e.minimum);
        EXPECT_FLOAT_EQ (it->maximum, e.maximum);
        EXPECT_NEAR (it->defaultValue, e.defaultValue, 1.0e-6f);
    }

    // Sessions keep ports by index: what came later is added at the end.
    const char* symbols[] = {"threshold", "compression", "outputGain", "mix",       "scHighpass", "quality",
                             "enabled",   "latency",     "midi_in",    "in_left",   "in_right",   "out_left",
                             "out_right", "scSource",    "sc_left",    "sc_right"};
    ASSERT_EQ (host->ports().size(), std::size (symbols));
    for (size_t i = 0; i < std::size (symbols); ++i)
        EXPECT_EQ (host->ports()[i].symbol, symbols[i]);

    int audioIn = 0, audioOut = 0, keyIn = 0, controlOut = 0, atomIn = 0, atomOut = 0;
    for (const auto& p : host->ports())
    {
        audioIn += p.audio && p.input && !p.sideChain;
        keyIn += p.audio && p.input && p.sideChain;
        audioOut += p.audio && !p.input;
        controlOut += p.control && !p.input;
        atomIn += p.atom && p.input;
        atomOut += p.atom && !p.input;
        // Hosts leave optional audio ports unconnected, even on a stereo track: only the key may be left so.
        EXPECT_EQ (p.audio && p.optional, p.sideChain) << p.symbol;
    }
    EXPECT_EQ (keyIn, 2);
    EXPECT_EQ (audioIn, 2);
    EXPECT_EQ (audioOut, 2);
    EXPECT_EQ (controlOut, 1); // the latency
    EXPECT_TRUE (host->hasPort ("latency"));
    EXPECT_EQ (atomIn, 1);  // MIDI for MIDI learn
    EXPECT_EQ (atomOut, 0); // nothing is ever sent back to the host
}

TEST (Lv2Bundle, PassesTheLv2Validator)
{
    juce::ChildProcess validator;
    juce::StringArray command{"lv2_validate"};
    for (const auto& file : juce::File (bundle).findChildFiles (juce::File::findFiles, false, "*.ttl"))
        command.add (file.getFullPathName());
    ASSERT_GT (command.size(), 3);
    ASSERT_TRUE (validator.start (command));
    const auto output = validator.readAllProcessOutput();
    validator.waitForProcessToFinish (60000);
    EXPECT_EQ (validator.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("Found 0 errors")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("error:")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("warning")) << output;
}

TEST (Lv2Host, ProcessesLikeTheOfflineRenderer)
{
    auto quality = compressing;
    quality.name = "stereo, 2x";
    quality.ports.push_back ({"quality", 1.0f});
    quality.render.add ("quality=2x");
    quality.latency = 64;
    auto mono = compressing;
    mono.name = "mono";
    mono.channels = 1;

    for (const auto& s : {compressing, quality, mono})
    {
        SCOPED_TRACE (s.name);
        auto host = load();
        ASSERT_NE (host, nullptr);
        if (s.channels == 1)
            host->connectMono();
        for (const auto& [symbol, value] : s.ports)
            host->setControl (symbol, value);

        const auto input = testSignal (s.channels);
        juce::AudioBuffer<float> hosted (input);
        play (*host, hosted);
        const auto rendered = render (input, s.render);

        EXPECT_LT (largestDifference (hosted, rendered, s.latency), 1.0e-6);
        EXPECT_GT (input.getRMSLevel (0, 0, input.getNumSamples()) / hosted.getRMSLevel (0, 0, hosted.getNumSamples()),
                   1.05); // the settings really compress
    }
}

TEST (Lv2Host, ReportsLatencyOnItsPortAndSendsNothingWhileNothingChanges)
{
    auto host = load();
    ASSERT_NE (host, nullptr);
    std::vector<float> left (block), right (block);

    for (const float quality : {0.0f, 1.0f, 0.0f})
    {
        host->setControl ("quality", quality);
        host->run (left.data(), right.data(), block);
        EXPECT_EQ (host->control ("latency"), quality > 0.5f ? 64.0f : 0.0f);

        // A hundred blocks with nothing changed: the output port stays as it is, and the input ports are the
        // host's alone (the plug-in never writes them).
        host->setControl ("latency", -1.0f);
        for (int i = 0; i < 100; ++i)
        {
            host->run (left.data(), right.data(), block);
            ASSERT_EQ (host->control ("latency"), quality > 0.5f ? 64.0f : 0.0f);
            ASSERT_EQ (host->control ("quality"), quality);
            ASSERT_EQ (host->control ("enabled"), 1.0f);
        }
    }
}

TEST (Lv2Host, StateRestoresIntoAFreshInstanceWithoutOverridingThePorts)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    for (const auto& [symbol, value] : compressing.ports)
        first->setControl (symbol, value);
    std::vector<float> left (block), right (block);
    first->run (left.data(), right.data(), block);
    const auto saved = first->saveState();

    // The host keeps the port values; the plug-in's own state carries everything else and no parameter.
    const auto own = ownStateXml (saved);
    EXPECT_TRUE (own.startsWith ("<?xml") && own.contains ("<COMPARE") && own.contains ("<HW_VIEW")) << own;
    EXPECT_FALSE (own.contains ("<PARAM")) << own;

    auto second = load();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->restoreState (saved));
    for (const auto& [symbol, value] : compressing.ports)
        EXPECT_EQ (second->control (symbol), value) << symbol;

    const auto input = testSignal (2);
    juce::AudioBuffer<float> hosted (input);
    play (*second, hosted);
    EXPECT_LT (largestDifference (hosted, render (input, compressing.render), 0), 1.0e-6);

    // A host that moves a port after restoring: the port wins.
    second->setControl ("outputGain", -6.0f);
    const auto again = second->saveState();
    auto third = load();
    ASSERT_TRUE (third != nullptr && third->restoreState (again));
    EXPECT_EQ (third->control ("outputGain"), -6.0f);
}

TEST (Lv2Host, StateSavedByTheEarlierBuildLoadsWithItsValues)
{
    juce::String fixture;
    ASSERT_TRUE (juce::File (ZQ_LV2_FIXTURES).getChildFile ("earlier-build-state.ttl").loadFileAsString().isNotEmpty());
    fixture = juce::File (ZQ_LV2_FIXTURES).getChildFile ("earlier-build-state.ttl").loadFileAsString();

    auto host = load();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->restoreState (fixture.toStdString()));

    // Its parameters lived inside the plug-in's state: they stand against the host's default port values.
    const auto input = testSignal (2);
    juce::AudioBuffer<float> hosted (input);
    play (*host, hosted);
    auto settings = compressing.render;
    settings.add ("quality=2x");
    EXPECT_LT (largestDifference (hosted, render (input, settings), 64), 1.0e-6);

    // Everything else came along: the learned controller drives output gain from the host's MIDI ...
    std::vector<float> left (block), right (block);
    host->run (left.data(), right.data(), block, {{0, {0xB2, 74, 127}}});
    std::this_thread::sleep_for (std::chrono::milliseconds (500)); // the glide runs on the plug-in's own timer
    host->run (left.data(), right.data(), block);

    // ... and what is saved now carries the values the host's ports do not show, the preset, compare and view.
    const auto own = ownStateXml (host->saveState());
    auto xml = juce::parseXML (own);
    ASSERT_NE (xml, nullptr) << own;
    EXPECT_EQ (xml->getStringAttribute ("userPreset"), "Vocal Bus");
    auto* gain = xml->getChildByAttribute ("id", "outputGain");
    ASSERT_NE (gain, nullptr) << own;
    EXPECT_NEAR (gain->getDoubleAttribute ("value"), 20.0, 1.0e-3);
    auto* threshold = xml->getChildByAttribute ("id", "threshold");
    ASSERT_NE (threshold, nullptr) << own;
    EXPECT_NEAR (threshold->getDoubleAttribute ("value"), -50.0, 1.0e-3);
    auto* compare = xml->getChildByName ("COMPARE");
    ASSERT_NE (compare, nullptr);
    EXPECT_EQ (compare->getStringAttribute ("active"), "B");
    ASSERT_NE (compare->getChildByName ("OTHER"), nullptr);
    EXPECT_EQ (compare->getChildByName ("OTHER")->getStringAttribute ("preset"), "user:Aside");
    auto* view = xml->getChildByName ("HW_VIEW");
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getIntAttribute ("displayOpen"), 1);
    auto* mappings = xml->getChildByName ("MIDI_MAPPINGS");
    ASSERT_TRUE (mappings != nullptr && mappings->getNumChildElements() == 1) << own;

    // Once the host moves a port, the port wins from that block on.
    host->setControl ("threshold", -20.0f);
    host->run (left.data(), right.data(), block);
    const auto moved = juce::parseXML (ownStateXml (host->saveState()));
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (moved->getChildByAttribute ("id", "threshold"), nullptr);
}

TEST (Lv2Host, AKeyOnTheSideChainDucksLikeTheOfflineRenderer)
{
    // A steady programme, and a key that is silent for a while and then loud.
    juce::AudioBuffer<float> programme, key;
    zqtest::makeDuckingSignals (rate, 8, programme, key);

    for (const float quality : {0.0f, 1.0f})
    {
        SCOPED_TRACE (quality > 0.5f ? "2x" : "1x");
        auto host = load();
        ASSERT_NE (host, nullptr);
        host->setControl ("threshold", -40.0f);
        host->setControl ("compression", 10.0f);
        host->setControl ("scSource", 1.0f);
        host->setControl ("quality", quality);

        juce::AudioBuffer<float> hosted (programme);
        for (int start = 0; start < hosted.getNumSamples(); start += block)
        {
            const int n = std::min (block, hosted.getNumSamples() - start);
            host->run (hosted.getWritePointer (0, start), hosted.getWritePointer (1, start), n, {},
                       key.getReadPointer (0, start), key.getReadPointer (1, start));
        }
        const int latency = quality > 0.5f ? 64 : 0;
        const auto rendered = renderWithKey (
            programme, key, {"threshold=-40", "compression=10", "scSource=external", quality > 0.5f ? "quality=2x" : "quality=1x"});
        EXPECT_LT (largestDifference (hosted, rendered, latency), 1.0e-6);

        // While the key is silent the programme passes at its level; under the key it is pulled down.
        const auto before = hosted.getRMSLevel (0, (int) (0.3 * rate), (int) (0.15 * rate));
        const auto under = hosted.getRMSLevel (0, (int) (0.8 * rate), (int) (0.15 * rate));
        EXPECT_GT (before, 0.2f); // 0.3 peak: the programme passes untouched
        EXPECT_LT (under, before * 0.8f);
    }

    // A host that wires nothing to the side-chain: external keys from silence, and nothing is reduced.
    auto host = load();
    ASSERT_NE (host, nullptr);
    host->disconnectKey();
    host->setControl ("threshold", -40.0f);
    host->setControl ("compression", 10.0f);
    host->setControl ("scSource", 1.0f);
    juce::AudioBuffer<float> hosted (programme);
    play (*host, hosted);
    const auto rendered = render (programme, {"threshold=-40", "compression=10", "scSource=external"});
    EXPECT_LT (largestDifference (hosted, rendered, 0), 1.0e-6);
    EXPECT_GT (hosted.getRMSLevel (0, (int) (0.8 * rate), (int) (0.15 * rate)), 0.2f);
}
