#include "../support/StateBlob.h"
#include "../support/WavFiles.h"
#include "DuckingSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>

// Last: Xlib's macros would clash with names in the headers above.
#include "PrivateHome.h"
#include "XWindows.h"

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

/** The bundles this build made, or those named by ZQ_HOST_CHECK_VST3 / ZQ_HOST_CHECK_LV2 (an installed package). */
juce::String bundle (const char* variable, const char* built)
{
    const auto* given = std::getenv (variable);
    return given != nullptr && *given != 0 ? juce::String (given) : juce::String (built);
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
        formats().getFormat (0)->findAllTypesForFile (types, bundle ("ZQ_HOST_CHECK_VST3", ZQ_VST3_BUNDLE));
    else
    {
        auto* lv2 = formats().getFormat (1);
        lv2->searchPathsForPlugins (
            juce::FileSearchPath (
                juce::File (bundle ("ZQ_HOST_CHECK_LV2", ZQ_LV2_BUNDLE)).getParentDirectory().getFullPathName()),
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
        {"Threshold", (-50.0f + 96.0f) / 96.0f},
        {"Compression", (float) (format == Format::vst3 ? std::pow (ratio, 0.25) : ratio)},
        {"Output Gain", (3.0f + 20.0f) / 40.0f},
        {"Mix", 0.8f},
        {"Sidechain HPF", (100.0f - 20.0f) / 480.0f},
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
        signal.setSample (
            0, i, burst * (0.5f * (float) std::sin (2.0 * M_PI * 110.0 * t) + 0.1f * (random.nextFloat() - 0.5f)));
        signal.setSample (
            1, i, burst * (0.4f * (float) std::sin (2.0 * M_PI * 165.0 * t) + 0.1f * (random.nextFloat() - 0.5f)));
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

/** Sets a parameter as a host does while playing: JUCE's LV2 hosting passes a value to the plug-in's port in the
    next block, and makes a new instance in prepareToPlay from what the ports hold, so a value set while stopped
    would be lost. */
void setInOneBlock (juce::AudioPluginInstance& instance, const juce::String& name, float value)
{
    instance.prepareToPlay (rate, block);
    find (instance, name)->setValueNotifyingHost (value);
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    instance.releaseResources();
}

// The plug-in's own blob (magic, length, XML, a null) sits inside the host-side state: at the start of the VST3
// component state, and as the LV2 state string; both in JUCE's base64. These read and change what the plug-in
// stored without the plug-in's code. The length of its XML text, or nothing when the blob is not one:
std::optional<size_t> ownTextLength (const juce::MemoryBlock& blob)
{
    if (blob.getSize() < 9 || juce::ByteOrder::littleEndianInt (blob.getData()) != (juce::uint32) zqtest::stateBlobTag)
        return {};
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4));
    if (blob.getSize() < 8 + length + 1)
        return {};
    return length;
}

/** The plug-in's own blob with other text in place of its XML, taken byte for byte. */
juce::MemoryBlock ownBlobWithText (const juce::MemoryBlock& blob, const juce::MemoryBlock& text)
{
    const auto length = ownTextLength (blob);
    if (!length)
        return {};
    auto result = zqtest::stateBlobOf (text);
    result.append (juce::addBytesToPointer (blob.getData(), 8 + *length + 1), blob.getSize() - (8 + *length + 1));
    return result;
}

/** Hands the blob's XML to `visit` and puts back what that leaves. */
juce::MemoryBlock visitOwnBlob (const juce::MemoryBlock& blob, const std::function<void (juce::XmlElement&)>& visit)
{
    const auto length = ownTextLength (blob);
    if (!length)
        return {};
    auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) *length));
    if (xml == nullptr)
        return {};
    visit (*xml);
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return ownBlobWithText (blob, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

/** The host-side state with the plug-in's own blob replaced by what `replace` makes of it. */
juce::MemoryBlock replaceOwnBlob (Format format, const juce::MemoryBlock& hostState,
                                  const std::function<juce::MemoryBlock (const juce::MemoryBlock&)>& replace)
{
    if (format == Format::vst3)
    {
        auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock inner;
        if (component == nullptr || !inner.fromBase64Encoding (component->getAllSubText()))
            return {};
        inner = replace (inner);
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
            inner = replace (inner);
            if (!inner.isEmpty())
            {
                const auto edited = text.substring (0, start + 1) + inner.toBase64Encoding() + text.substring (end);
                return juce::MemoryBlock (edited.toRawUTF8(), edited.getNumBytesAsUTF8());
            }
        }
        start = text.indexOfChar (end + 1, '"');
    }
    return {};
}

juce::MemoryBlock visitOwnState (Format format, const juce::MemoryBlock& hostState,
                                 const std::function<void (juce::XmlElement&)>& visit)
{
    return replaceOwnBlob (format, hostState,
                           [&visit] (const juce::MemoryBlock& inner) { return visitOwnBlob (inner, visit); });
}

/** The plug-in's own state inside a host-side state, as one line of XML. */
juce::String ownStateText (Format format, const juce::MemoryBlock& hostState)
{
    juce::String text;
    visitOwnState (format, hostState,
                   [&text] (juce::XmlElement& state)
                   { text = state.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()); });
    return text;
}

/** Plays the test signal through an instance on a thread of its own, block by block in real time, the way a
    host's audio thread does while the user works in the editor. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& instanceToPlay)
        : instance (instanceToPlay)
    {
        instance.prepareToPlay (rate, block);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        if (running.exchange (false))
        {
            thread.join();
            instance.releaseResources();
        }
    }

    int blocksPlayed() const { return played.load(); }
    /** Every output sample so far finite and within 24 dB of full scale. */
    bool everySampleSound() const { return sound.load(); }

private:
    void run()
    {
        const auto signal = testSignal();
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        for (int start = 0; running.load(); start = (start + block) % (signal.getNumSamples() - block))
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal, ch, start, block);
            instance.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    if (!std::isfinite (buffer.getSample (ch, i)) || std::abs (buffer.getSample (ch, i)) > 16.0f)
                        sound = false;
            ++played;
            next += std::chrono::microseconds ((int) (1.0e6 * block / rate));
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioPluginInstance& instance;
    std::atomic<bool> running{true}, sound{true};
    std::atomic<int> played{0};
    std::thread thread;
};

/** The plug-in's editor in a window of its own on the desktop, as a host shows it; closing deletes both. */
struct EditorWindow
{
    explicit EditorWindow (juce::AudioPluginInstance& instance)
        : editor (instance.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setUsingNativeTitleBar (true);
        window.setResizable (true, false);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        window.clearContentComponent();
        editor.reset();
    }

    /** Resizes the window the way a user drags it; the editor inside follows. */
    void resizeTo (int width, int height) { window.setSize (width, height); }

    /** Whether the host's editor and the plug-in's own X window inside it both have this size. A plug-in that keeps
        its aspect ratio may round the height the other way. */
    bool shows (juce::Point<int> size) const
    {
        if (editor == nullptr || editor->getWidth() != size.x || std::abs (editor->getHeight() - size.y) > 1)
            return false;
        return pluginWindowSize() == juce::Point<int> (editor->getWidth(), editor->getHeight());
    }

    /** Pumps the message loop until the window shows this size; false after a few seconds. */
    bool waitUntilItShows (juce::Point<int> size) const
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (shows (size))
                return true;
            pump (30);
        }
        return false;
    }

    juce::String describe() const
    {
        const auto inner = pluginWindowSize();
        return "editor " + juce::String (editor != nullptr ? editor->getWidth() : 0) + "x" +
               juce::String (editor != nullptr ? editor->getHeight() : 0) + ", plug-in window " +
               juce::String (inner.x) + "x" + juce::String (inner.y);
    }

    /** The plug-in's own X window, innermost in the host's. */
    juce::Point<int> pluginWindowSize() const
    {
        return zqtest::innermostShownSize (x.display, (Window) (juce::pointer_sized_uint) window.getWindowHandle());
    }

    zqtest::XConnection x;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window{"ZQ-T42 VCA Comp", juce::Colours::black, 0};
};

/** The editor's size at 100 % with the displays closed, worked out from the panel: the face 222.2 mm wide at
    3.6 px/mm in the 1200-pixel window, on a tray 14 pixels deeper above and below, under the 52-pixel key bar and
    its 18-pixel gap, over the 26-pixel info bar with 14 pixels either side. */
juce::Point<int> closedEditorSize()
{
    const auto faceWidth = 222.2 * 3.6;
    const auto faceHeight = faceWidth * 1276.0 / 3200.0; // the panel art's aspect
    return {1200, juce::roundToInt (52.0 + 18.0 + 14.0 + faceHeight + 14.0 + 14.0 + 26.0 + 14.0)};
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
    const juce::StringArray ours{"Threshold",     "Compression", "Output Gain", "Mix",
                                 "Sidechain HPF", "Quality",     "Bypass",      "SC Source"};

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
        // LV2 shows our control ports, and the host's "enabled" switch as its bypass: it drives ours.
        names.sort (false);
        auto expected = ours;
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
    // Prepared first: JUCE's LV2 hosting makes a new instance in prepareToPlay and restores into it only the port
    // values it has already written, so settings made before would be lost for any plug-in with control ports.
    instance->prepareToPlay (rate, block);
    for (const auto& [name, value] : settingsFor (GetParam()))
    {
        auto* parameter = find (*instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }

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
    ASSERT_TRUE (tool.start (juce::StringArray{ZQ_TOOL_PATH, "render", in.getFile().getFullPathName(),
                                               out.getFile().getFullPathName(), "--block", "512", "--set",
                                               "threshold=-50", "--set", "compression=6", "--set", "outputGain=3",
                                               "--set", "mix=80", "--set", "scHighpass=100"}));
    const auto log = tool.readAllProcessOutput();
    ASSERT_EQ (tool.getExitCode(), 0u) << log;
    const auto rendered = readWav (out.getFile());
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

    double largestDifference = 0.0, largestReduction = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            largestDifference =
                std::max (largestDifference, (double) std::abs (hosted.getSample (ch, i) - rendered.getSample (ch, i)));
    largestReduction =
        input.getRMSLevel (0, 0, input.getNumSamples()) / hosted.getRMSLevel (0, 0, input.getNumSamples());
    EXPECT_LT (largestDifference, 1e-5);
    EXPECT_GT (largestReduction, 1.2); // the settings really compress
}

TEST_P (HostCheck, AKeyOnTheSideChainDucksLikeTheOfflineRenderer)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);

    // The side-chain input is offered, off until the host turns it on. VST3 takes a mono or a stereo key and
    // refuses others; LV2's ports are a stereo pair.
    auto layout = instance->getBusesLayout();
    ASSERT_EQ (layout.inputBuses.size(), 2);
    EXPECT_TRUE (layout.inputBuses[1].isDisabled());
    if (GetParam() == Format::vst3)
    {
        using S = juce::AudioChannelSet;
        for (const auto& [key, accepted] : {std::pair{S::mono(), true}, {S::stereo(), true},
                                            {S::quadraphonic(), false}, {S::createLCR(), false}})
        {
            layout.inputBuses.getReference (1) = key;
            EXPECT_EQ (instance->setBusesLayout (layout), accepted) << key.getDescription();
        }
        EXPECT_EQ (instance->getLatencySamples(), 0);
    }
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (instance->setBusesLayout (layout));
    ASSERT_EQ (instance->getTotalNumInputChannels(), 4);

    instance->prepareToPlay (rate, block);
    const double ratio = (10.0 - 1.0) / 99.0;
    for (const auto& [name, value] :
         std::map<juce::String, float>{{"Threshold", (-40.0f + 96.0f) / 96.0f},
                                       {"Compression", (float) (GetParam() == Format::vst3 ? std::pow (ratio, 0.25) : ratio)},
                                       {"Quality", 1.0f},
                                       {"SC Source", 1.0f}})
    {
        auto* parameter = find (*instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }
    EXPECT_EQ (find (*instance, "SC Source")->getCurrentValueAsText(), "external");

    // A steady programme; the key is silent for half a second, then loud.
    juce::AudioBuffer<float> programme, key;
    zqtest::makeDuckingSignals (rate, 4, programme, key);
    const int length = programme.getNumSamples();

    const int keyFirst = instance->getChannelIndexInProcessBlockBuffer (true, 1, 0);
    juce::AudioBuffer<float> hosted (2, length);
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        buffer.setSize (4, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            buffer.copyFrom (ch, 0, programme, ch, start, n);
            buffer.copyFrom (keyFirst + ch, 0, key, ch, start, n);
        }
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            hosted.copyFrom (ch, start, buffer, ch, 0, n);
    }
    pump (300); // the latency watch speaks on the message thread
    const int latency = instance->getLatencySamples();
    instance->releaseResources();
    EXPECT_EQ (latency, 64); // as without a key

    const juce::TemporaryFile in (".wav"), keyFile (".wav"), out (".wav");
    ASSERT_TRUE (writeWav (in.getFile(), programme));
    ASSERT_TRUE (writeWav (keyFile.getFile(), key));
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{ZQ_TOOL_PATH, "render", in.getFile().getFullPathName(),
                                               out.getFile().getFullPathName(), "--block", "512", "--key",
                                               keyFile.getFile().getFullPathName(), "--set", "threshold=-40", "--set",
                                               "compression=10", "--set", "quality=2x", "--set",
                                               "scSource=external"}));
    const auto log = tool.readAllProcessOutput();
    ASSERT_EQ (tool.getExitCode(), 0u) << log;
    const auto rendered = readWav (out.getFile());
    ASSERT_EQ (rendered.getNumSamples(), length);

    double largestDifference = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i + latency < length; ++i)
            largestDifference = std::max (largestDifference, (double) std::abs (hosted.getSample (ch, i + latency) -
                                                                               rendered.getSample (ch, i)));
    EXPECT_LT (largestDifference, 1e-5);

    // The gain reduction follows the key: the programme alone passes, under the key it is pulled down.
    const auto before = hosted.getRMSLevel (0, (int) (0.3 * rate), (int) (0.15 * rate));
    const auto under = hosted.getRMSLevel (0, (int) (0.8 * rate), (int) (0.15 * rate));
    EXPECT_GT (before, 0.2f); // 0.3 peak: the programme passes untouched
    EXPECT_LT (under, before * 0.8f);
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
    const auto withMemory =
        visitOwnState (GetParam(), saved,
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
                           auto* map = state.createNewChildElement ("MIDI_MAPPINGS")->createNewChildElement ("MAP");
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
        second->processBlock (buffer, midi);
        pump (50);
        // An LV2 plug-in cannot move a host's input port by itself: with no UI open the value shows in its state.
        if (GetParam() == Format::vst3)
            EXPECT_NEAR (find (*second, "Output Gain")->getValue(), 1.0f, 1.0e-4f);
        second->releaseResources();
    }

    juce::MemoryBlock again;
    second->getStateInformation (again);
    int visited = 0;
    visitOwnState (GetParam(), again,
                   [&visited, format = GetParam()] (juce::XmlElement& state)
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

                       // The VST3 blob holds every parameter; an LV2 host keeps the port values itself, and the
                       // plug-in's state holds only the one its port does not show.
                       auto* threshold = state.getChildByAttribute ("id", "threshold");
                       auto* gain = state.getChildByAttribute ("id", "outputGain");
                       ASSERT_NE (gain, nullptr);
                       EXPECT_NEAR (gain->getDoubleAttribute ("value"), 20.0, 1.0e-3);
                       if (format == Format::vst3)
                       {
                           ASSERT_NE (threshold, nullptr);
                           EXPECT_NEAR (threshold->getDoubleAttribute ("value"), -72.0, 1.0e-3);
                       }
                       else
                           EXPECT_EQ (threshold, nullptr);
                   });
    EXPECT_EQ (visited, 1);
}

TEST_P (HostCheck, HostileStatesAreIgnoredWholeOrTakenCleanly)
{
    auto instance = load (GetParam());
    auto fresh = load (GetParam());
    ASSERT_TRUE (instance != nullptr && fresh != nullptr);
    setInOneBlock (*instance, "Threshold", 0.25f);
    juce::MemoryBlock sane;
    instance->getStateInformation (sane);

    auto fixture = [] (const char* name)
    {
        juce::MemoryBlock bytes;
        juce::File (ZQ_HOSTILE_FIXTURES).getChildFile ("blobs").getChildFile (name).loadFileAsData (bytes);
        return bytes;
    };
    auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    struct Case
    {
        const char* name;
        juce::MemoryBlock text;
        bool ignored;
    };
    const Case cases[] = {
        {"40 000 nested elements",
         text ("<DiDed>" + juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000) +
               "</DiDed>"),
         true},
        {"cut short", text (R"(<DiDed program="0"><PARAM id="threshold" value="-40"/>)"), true},
        {"root in other case", fixture ("mixed-case-root.xml"), true},
        {"a name in an overlong UTF-8 form", fixture ("overlong-utf8-name.xml"), true},
        {"found by fuzzing", fixture ("fuzzed-overlong-utf8.xml"), true},
        {"two COMPARE sections", fixture ("two-compare.xml"), false},
        {"attributes written twice", fixture ("duplicate-attributes.xml"), false},
        {"junk inside the mappings", fixture ("junk-in-mappings.xml"), false},
        {"values that are not numbers", fixture ("non-numeric.xml"), false},
        {"binary attributes claiming 2^64 bytes", fixture ("binary-attributes.xml"), false},
    };

    const auto signal = testSignal();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_GT (c.text.getSize(), 0u);
        instance->setStateInformation (sane.getData(), (int) sane.getSize());
        runOneBlock (*instance);
        const auto hostile = replaceOwnBlob (
            GetParam(), sane, [&c] (const juce::MemoryBlock& inner) { return ownBlobWithText (inner, c.text); });
        ASSERT_FALSE (hostile.isEmpty());
        instance->setStateInformation (hostile.getData(), (int) hostile.getSize());
        runOneBlock (*instance); // LV2 reports restored values from the next audio callback
        pump (50);
        if (c.ignored)
            EXPECT_NEAR (find (*instance, "Threshold")->getValue(), 0.25f, 1.0e-6f);

        // Whatever was taken, the instance plays and what it saves now comes back whole in a fresh one.
        instance->prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start + block <= (int) rate / 4; start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal, ch, start, block);
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, block)) &&
                             buffer.getMagnitude (ch, 0, block) < 16.0f);
        }
        instance->releaseResources();

        // (Compared as the plug-in stores them: JUCE's LV2 hosting does not pass on a parameter that the plug-in
        // restores to its default, so the host-side values can lag.)
        juce::MemoryBlock saved, again;
        instance->getStateInformation (saved);
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        runOneBlock (*fresh);
        fresh->getStateInformation (again);
        const auto savedText = ownStateText (GetParam(), saved);
        EXPECT_TRUE (savedText.startsWith ("<DiDed")) << savedText;
        EXPECT_EQ (ownStateText (GetParam(), again), savedText);
    }
}

TEST_P (HostCheck, EditorOpensAtItsSizeAndFollowsTheHostWindow)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    // A project saved with the displays closed, so the editor's height follows from the panel alone.
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    const auto closed = visitOwnState (GetParam(), saved,
                                       [] (juce::XmlElement& state)
                                       {
                                           if (auto* view = state.getChildByName ("HW_VIEW"))
                                               view->setAttribute ("displayOpen", 0);
                                       });
    ASSERT_FALSE (closed.isEmpty());
    instance->setStateInformation (closed.getData(), (int) closed.getSize());

    AudioThread audio (*instance);
    {
        EditorWindow window (*instance);
        ASSERT_NE (window.editor, nullptr);
        const auto base = closedEditorSize();
        ASSERT_TRUE (window.waitUntilItShows (base)) << window.describe();

        for (const auto scale : {0.75, 2.0, 1.0})
        {
            const juce::Point<int> size (juce::roundToInt (base.x * scale), juce::roundToInt (base.y * scale));
            window.resizeTo (size.x, size.y);
            EXPECT_TRUE (window.waitUntilItShows (size)) << scale << ": " << window.describe();
        }
    }
    pump (100);
    audio.stop();
    EXPECT_GT (audio.blocksPlayed(), 0);
    EXPECT_TRUE (audio.everySampleSound());
}

TEST_P (HostCheck, EditorOpensAndClosesThreeTimesWhileAudioRuns)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    AudioThread audio (*instance);

    juce::Point<int> first;
    for (int round = 0; round < 3; ++round)
    {
        EditorWindow window (*instance);
        ASSERT_NE (window.editor, nullptr) << round;
        for (int attempt = 0; attempt < 100 && window.editor->getWidth() != 1200; ++attempt)
            pump (30);
        if (round == 0)
            first = {window.editor->getWidth(), window.editor->getHeight()};
        EXPECT_EQ (first.x, 1200) << window.describe();
        EXPECT_TRUE (window.waitUntilItShows (first)) << round << ": " << window.describe();

        // Let the editor refresh from the running audio a few times before the host closes it.
        const auto playedBefore = audio.blocksPlayed();
        pump (250);
        EXPECT_GT (audio.blocksPlayed(), playedBefore) << round;
    }
    pump (100);

    audio.stop();
    EXPECT_TRUE (audio.everySampleSound());
    instance.reset(); // the plug-in closes after its editor
    pump (100);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostCheck, testing::Values (Format::vst3, Format::lv2), nameOf);

TEST (HostCheckFormats, AutomationLandsInTheSameBlockAndSampleInBothFormats)
{
    auto vst3 = load (Format::vst3);
    auto lv2 = load (Format::lv2);
    ASSERT_TRUE (vst3 != nullptr && lv2 != nullptr);

    const auto input = testSignal();
    std::map<Format, juce::AudioBuffer<float>> played;
    for (auto* instance : {vst3.get(), lv2.get()})
    {
        const auto format = instance == vst3.get() ? Format::vst3 : Format::lv2;
        instance->prepareToPlay (rate, block); // first, as in ProcessesLikeTheOfflineRenderer
        for (const auto& [name, value] : settingsFor (format))
            find (*instance, name)->setValueNotifyingHost (value);

        // The host moves the threshold and the output gain before block 20 and the bypass before block 40: each
        // lands at the first sample of the block it is sent with.
        auto& out = played[format] = input;
        juce::MidiBuffer midi;
        for (int start = 0, index = 0; start + block <= out.getNumSamples(); start += block, ++index)
        {
            if (index == 20)
            {
                find (*instance, "Threshold")->setValueNotifyingHost ((-20.0f + 96.0f) / 96.0f);
                find (*instance, "Output Gain")->setValueNotifyingHost ((-6.0f + 20.0f) / 40.0f);
            }
            if (index == 40)
                find (*instance, "Bypass")->setValueNotifyingHost (1.0f);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, block);
            instance->processBlock (view, midi);
        }
        instance->releaseResources();
    }

    const auto& a = played[Format::vst3];
    const auto& b = played[Format::lv2];
    double largest = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_LT (largest, 1.0e-6);
}
