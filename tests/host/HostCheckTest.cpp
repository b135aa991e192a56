#include "../support/WavFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

enum class Format
{
    vst3,
    lv2
};

void PrintTo (Format format, std::ostream* os)
{
    *os << (format == Format::vst3 ? "VST3" : "LV2");
}

std::string nameOf (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

/** lilv keeps the first bundle it meets for a URI and looks in ~/.lv2 before anything else: with the plug-in
    installed there, this build's bundle would be ignored as a duplicate and the installed copy checked instead.
    A private, empty home leaves the build's bundle the only one. */
const juce::File& privateHome()
{
    static const juce::TemporaryFile home;
    static const bool made = [&]
    {
        const auto folder = home.getFile();
        return folder.createDirectory().wasOk() && setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1) == 0;
    }();
    EXPECT_TRUE (made);
    return home.getFile();
}

juce::AudioPluginFormatManager& formats()
{
    static juce::AudioPluginFormatManager manager;
    if (manager.getNumFormats() == 0)
    {
        privateHome();
        manager.addFormat (new juce::VST3PluginFormat());
        manager.addFormat (new juce::LV2PluginFormat());
    }
    return manager;
}

std::unique_ptr<juce::AudioPluginInstance> load (Format format)
{
    juce::OwnedArray<juce::PluginDescription> types;
    if (format == Format::vst3)
        formats().getFormat (0)->findAllTypesForFile (types, ZQ_VST3_BUNDLE);
    else
    {
        auto* lv2 = formats().getFormat (1);
        lv2->searchPathsForPlugins (juce::FileSearchPath (juce::File (ZQ_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                    true, false);
        lv2->findAllTypesForFile (types, ZQ_LV2_URI);
        EXPECT_EQ (juce::File ("~/.lv2"), privateHome().getChildFile (".lv2")); // nothing installed is seen
    }
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = formats().createPluginInstance (*types[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* find (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

// Normalised positions worked out from the published ranges, not from the plug-in's code. LV2 carries plain
// values, so there a host's position runs linearly over the range; VST3 positions follow the ratio's skew.
std::map<juce::String, float> settingsFor (Format format)
{
    const double ratio = (6.0 - 1.0) / 99.0;
    return {
        { "Threshold", (-50.0f + 96.0f) / 96.0f },
        { "Compression", (float) (format == Format::vst3 ? std::pow (ratio, 0.25) : ratio) },
        { "Output Gain", (3.0f + 20.0f) / 40.0f },
        { "Mix", 0.8f },
        { "Sidechain HPF", (100.0f - 20.0f) / 480.0f },
    };
}

juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> signal (2, (int) rate * 2);
    juce::Random random (3);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const float burst = std::fmod (t, 0.5) < 0.15 ? 1.0f : 0.2f;
        signal.setSample (0, i, burst * (0.5f * (float) std::sin (2.0 * M_PI * 110.0 * t) + 0.1f * (random.nextFloat() - 0.5f)));
        signal.setSample (1, i, burst * (0.4f * (float) std::sin (2.0 * M_PI * 165.0 * t) + 0.1f * (random.nextFloat() - 0.5f)));
    }
    return signal;
}

using zqtest::readWav;
using zqtest::writeWav;

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void runOneBlock (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    instance.releaseResources();
}

// The plug-in's own blob (magic, length, XML) sits inside the host-side state: at the start of the VST3 component
// state, and as the LV2 state string; both in JUCE's base64. Hands its XML to `visit` and puts back what that
// leaves, so a test can read and change what the plug-in stored without the plug-in's code.
juce::MemoryBlock visitOwnBlob (const juce::MemoryBlock& blob, const std::function<void (juce::XmlElement&)>& visit)
{
    if (blob.getSize() < 9 || juce::ByteOrder::littleEndianInt (blob.getData()) != 0x21324356)
        return {};
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4));
    if (blob.getSize() < 8 + length + 1)
        return {};
    auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) length));
    if (xml == nullptr)
        return {};
    visit (*xml);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    result.append (juce::addBytesToPointer (blob.getData(), 8 + length + 1), blob.getSize() - (8 + length + 1));
    return result;
}

juce::MemoryBlock visitOwnState (Format format, const juce::MemoryBlock& hostState,
                                 const std::function<void (juce::XmlElement&)>& visit)
{
    if (format == Format::vst3)
    {
        auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock inner;
        if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
            return {};
        inner = visitOwnBlob (inner, visit);
        if (inner.isEmpty())
            return {};
        component->deleteAllTextElements();
        component->addTextElement (inner.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*outer, result);
        return result;
    }

    const auto text = hostState.toString();
    for (int start = text.indexOfChar ('"'); start >= 0;)
    {
        const int end = text.indexOfChar (start + 1, '"');
        if (end < 0)
            break;
        juce::MemoryBlock inner;
        const auto literal = text.substring (start + 1, end);
        if (literal.containsChar ('.') && inner.fromBase64Encoding (literal))
        {
            inner = visitOwnBlob (inner, visit);
            if (! inner.isEmpty())
            {
                const auto edited = text.substring (0, start + 1) + inner.toBase64Encoding() + text.substring (end);
                return juce::MemoryBlock (edited.toRawUTF8(), edited.getNumBytesAsUTF8());
            }
        }
        start = text.indexOfChar (end + 1, '"');
    }
    return {};
}

class HostCheck : public testing::TestWithParam<Format>
{
};
} // namespace

TEST_P (HostCheck, LoadsWithItsNameParametersAndLatency)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "ZQ-T42 VCA Comp");

    // Users see the automatable parameters; VST3's MIDI-controller stand-ins are not.
    juce::StringArray names;
    for (auto* parameter : instance->getParameters())
        if (parameter->isAutomatable())
            names.add (parameter->getName (64));
    const juce::StringArray ours { "Threshold", "Compression", "Output Gain", "Mix", "Sidechain HPF", "Quality", "Bypass" };

    auto* threshold = find (*instance, "Threshold");
    ASSERT_NE (threshold, nullptr);
    if (GetParam() == Format::vst3)
    {
        // Exactly ours, in order, with our texts.
        EXPECT_EQ (names.joinIntoString ("|"), ours.joinIntoString ("|"));
        EXPECT_TRUE (threshold->getText (0.5f, 64).endsWith ("-48.0 dB")) << threshold->getText (0.5f, 64);
    }
    else
    {
        // LV2 lists parameters by name and adds the host's own "enabled" switch, which drives our bypass.
        names.sort (false);
        auto expected = ours;
        expected.add ("Bypass");
        expected.sort (false);
        EXPECT_EQ (names.joinIntoString ("|"), expected.joinIntoString ("|"));
        EXPECT_EQ (threshold->getText (0.5f, 64), "-48");
    }

    instance->prepareToPlay (rate, block);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    find (*instance, "Quality")->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
        pump (60);
    }
    EXPECT_EQ (instance->getLatencySamples(), 64);
    instance->releaseResources();
}

TEST_P (HostCheck, ProcessesLikeTheOfflineRenderer)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    for (const auto& [name, value] : settingsFor (GetParam()))
    {
        auto* parameter = find (*instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }
    instance->prepareToPlay (rate, block);

    const auto input = testSignal();
    juce::AudioBuffer<float> hosted (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < hosted.getNumSamples(); start += block)
    {
        const int n = std::min (block, hosted.getNumSamples() - start);
        juce::AudioBuffer<float> view (hosted.getArrayOfWritePointers(), 2, start, n);
        instance->processBlock (view, midi);
    }
    instance->releaseResources();

    const juce::TemporaryFile in (".wav"), out (".wav");
    ASSERT_TRUE (writeWav (in.getFile(), input));
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { ZQ_TOOL_PATH, "render", in.getFile().getFullPathName(),
                                                 out.getFile().getFullPathName(), "--block", "512", "--set",
                                                 "threshold=-50", "--set", "compression=6", "--set", "outputGain=3",
                                                 "--set", "mix=80", "--set", "scHighpass=100" }));
    const auto log = tool.readAllProcessOutput();
    ASSERT_EQ (tool.getExitCode(), 0u) << log;
    const auto rendered = readWav (out.getFile());
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

    double largestDifference = 0.0, largestReduction = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            largestDifference = std::max (largestDifference,
                                          (double) std::abs (hosted.getSample (ch, i) - rendered.getSample (ch, i)));
    largestReduction = input.getRMSLevel (0, 0, input.getNumSamples()) / hosted.getRMSLevel (0, 0, input.getNumSamples());
    EXPECT_LT (largestDifference, 1e-5);
    EXPECT_GT (largestReduction, 1.2); // the settings really compress
}

TEST_P (HostCheck, StateRestoresIntoAFreshInstance)
{
    auto first = load (GetParam());
    ASSERT_NE (first, nullptr);
    for (const auto& [name, value] : settingsFor (GetParam()))
        find (*first, name)->setValueNotifyingHost (value);
    find (*first, "Quality")->setValueNotifyingHost (1.0f);
    runOneBlock (*first); // LV2 delivers host-side changes with the next audio callback

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load (GetParam());
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runOneBlock (*second); // and reports restored values from it
    pump (100);
    for (auto* parameter : first->getParameters())
    {
        auto* restored = find (*second, parameter->getName (64));
        ASSERT_NE (restored, nullptr);
        EXPECT_NEAR (restored->getValue(), parameter->getValue(), 1e-6) << parameter->getName (64);
    }
}

TEST_P (HostCheck, StateCarriesCompareMidiMappingsAndViewIntoAFreshInstance)
{
    auto first = load (GetParam());
    ASSERT_NE (first, nullptr);
    find (*first, "Threshold")->setValueNotifyingHost (0.25f);
    runOneBlock (*first);
    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    // What the editor would have left: slot B active with A's settings aside, a learned controller, an open display.
    const auto withMemory = visitOwnState (GetParam(), saved,
                                           [] (juce::XmlElement& state)
                                           {
                                               auto* compare = state.getChildByName ("COMPARE");
                                               ASSERT_NE (compare, nullptr);
                                               compare->setAttribute ("active", "B");
                                               auto* other = compare->createNewChildElement ("OTHER");
                                               other->setAttribute ("preset", "user:Aside");
                                               auto* mix = other->createNewChildElement ("P");
                                               mix->setAttribute ("id", "mix");
                                               mix->setAttribute ("v", 0.25);
                                               auto* map = state.createNewChildElement ("MIDI_MAPPINGS")
                                                               ->createNewChildElement ("MAP");
                                               map->setAttribute ("cc", 74);
                                               map->setAttribute ("ch", 3);
                                               map->setAttribute ("param", "outputGain");
                                               auto* view = state.getChildByName ("HW_VIEW");
                                               ASSERT_NE (view, nullptr);
                                               view->setAttribute ("displayOpen", 1);
                                           });
    ASSERT_FALSE (withMemory.isEmpty());

    auto second = load (GetParam());
    ASSERT_NE (second, nullptr);
    second->setStateInformation (withMemory.getData(), (int) withMemory.getSize());

    // The restored mapping drives its parameter from the host's MIDI (gliding over the next quarter second);
    // a VST3 host delivers the controller through the plug-in's MIDI mapping.
    {
        second->prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (3, 74, 127), 0);
        buffer.clear();
        second->processBlock (buffer, midi);
        pump (400);
        midi.clear();
        buffer.clear();
        second->processBlock (buffer, midi); // LV2 reports the plug-in's own changes with an audio callback
        pump (50);
        EXPECT_NEAR (find (*second, "Output Gain")->getValue(), 1.0f, 1.0e-4f);
        second->releaseResources();
    }

    juce::MemoryBlock again;
    second->getStateInformation (again);
    int visited = 0;
    visitOwnState (GetParam(), again,
                   [&visited] (juce::XmlElement& state)
                   {
                       ++visited;
                       auto* compare = state.getChildByName ("COMPARE");
                       ASSERT_NE (compare, nullptr);
                       EXPECT_EQ (compare->getStringAttribute ("active"), "B");
                       auto* other = compare->getChildByName ("OTHER");
                       ASSERT_NE (other, nullptr);
                       EXPECT_EQ (other->getStringAttribute ("preset"), "user:Aside");
                       auto* mix = other->getChildByAttribute ("id", "mix");
                       ASSERT_NE (mix, nullptr);
                       EXPECT_NEAR (mix->getDoubleAttribute ("v"), 0.25, 1.0e-6);

                       auto* mappings = state.getChildByName ("MIDI_MAPPINGS");
                       ASSERT_NE (mappings, nullptr);
                       ASSERT_EQ (mappings->getNumChildElements(), 1);
                       EXPECT_EQ (mappings->getChildElement (0)->getIntAttribute ("cc"), 74);
                       EXPECT_EQ (mappings->getChildElement (0)->getIntAttribute ("ch"), 3);
                       EXPECT_EQ (mappings->getChildElement (0)->getStringAttribute ("param"), "outputGain");

                       auto* view = state.getChildByName ("HW_VIEW");
                       ASSERT_NE (view, nullptr);
                       EXPECT_EQ (view->getIntAttribute ("displayOpen"), 1);

                       auto* threshold = state.getChildByAttribute ("id", "threshold");
                       ASSERT_NE (threshold, nullptr);
                       EXPECT_NEAR (threshold->getDoubleAttribute ("value"), -72.0, 1.0e-3);
                   });
    EXPECT_EQ (visited, 1);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostCheck, testing::Values (Format::vst3, Format::lv2), nameOf);
