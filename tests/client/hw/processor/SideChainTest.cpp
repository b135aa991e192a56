/*
 * Checks the external key input chosen by scSource. With no key or a silent one, the detector
 * hears silence and nothing is reduced; with the internal key, a wired key changes no output
 * sample, and latency follows quality alone. A fake four-input device drives the standalone build
 * through AudioProcessorPlayer to show keying from inputs 3 and 4. The last test follows scSource
 * through undo, host state, user presets and compare slots, and checks that stored states from
 * before the choice existed load with the internal key.
 */
#include "client/hw/processor/HwPresetFile.h"
#include "support/ProcessorFixture.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

using zqtest::fillSine;
using zqtest::makeProcessor;
using zqtest::set;

namespace
{
using S = juce::AudioChannelSet;

void setKeyLayout (orvane::hw::Processor& processor, const S& key)
{
    auto layout = processor.getBusesLayout();
    // Input bus 1 is the key bus; the test stops at once if the processor refuses the layout.
    layout.inputBuses.getReference (1) = key;
    ASSERT_TRUE (processor.setBusesLayout (layout));
}

/** Runs a loud tone, with a louder key in channels 2 and 3 when the buffer has them; the frames of the last block. */
std::vector<orvane::hw::MeterFrame> runLoud (orvane::hw::Processor& processor, int channels, int blocks,
                                            juce::AudioBuffer<float>* last = nullptr)
{
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    std::vector<orvane::hw::MeterFrame> frames;
    for (int b = 0; b < blocks; ++b)
    {
        fillSine (buffer, 440.0, 0.5f, b * 512);
        // Channels 2 and up, present only with a key bus, are then set to a constant 0.25.
        for (int ch = 2; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 512);
        processor.processBlock (buffer, midi);
        // Frames are cleared before each drain, so the result holds only the last block's frames.
        frames.clear();
        processor.getTaps().drainFrames (frames);
    }
    // Copies the last processed block, which processBlock wrote in place.
    if (last != nullptr)
        *last = buffer;
    return frames;
}
} // namespace

TEST (SideChain, WithoutAKeyTheExternalDetectorHearsSilenceAndTheFramesSaySo)
{
    // A loud programme far over the threshold: the internal key would reduce it by tens of dB.
    for (const bool withBus : {false, true})
    {
        // Runs once without a key bus and once with a stereo key bus carrying only silence; apart
        // from keyPresent, both must behave the same.
        SCOPED_TRACE (withBus ? "key bus on, nothing in it" : "key bus off");
        auto processor = makeProcessor();
        if (withBus)
            setKeyLayout (*processor, S::stereo());
        // A 0.5 sine against a −60 threshold with compression 20 is far over the threshold, so any
        // reduction driven by the programme itself would show.
        set (*processor, "threshold", -60.0f);
        set (*processor, "compression", 20.0f);
        // 1 selects the external key.
        set (*processor, "scSource", 1.0f);
        processor->prepareToPlay (48000.0, 512);
        // 2 channels without the key bus, 4 with it.
        const int channels = processor->getTotalNumInputChannels();

        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        std::vector<orvane::hw::MeterFrame> frames;
        for (int b = 0; b < 40; ++b)
        {
            // processBlock writes its output into the buffer, so it is cleared before the next
            // tone is written.
            buffer.clear();
            fillSine (buffer, 440.0, 0.5f, b * 512);
            for (int ch = 2; ch < channels; ++ch)
                buffer.clear (ch, 0, 512); // a wired key that is silent
            processor->processBlock (buffer, midi);
            processor->getTaps().drainFrames (frames);
        }
        ASSERT_FALSE (frames.empty());
        EXPECT_EQ (processor->getPort().gainReductionDb(), 0.0f);
        EXPECT_TRUE (frames.back().keyExternal);
        // keyPresent follows whether the bus exists, not whether it carries signal.
        EXPECT_EQ (frames.back().keyPresent, withBus);
        EXPECT_EQ (frames.back().keyPeak, 0.0f);
        // With the external key chosen, the detector level is the key's, 0 here, not the
        // programme's.
        EXPECT_EQ (orvane::hw::detectorPeak (frames.back()), 0.0f);
        // An input peak above 0.4 shows the programme was loud, so the zero reduction comes from
        // the key choice.
        EXPECT_GT (frames.back().inPeak, 0.4f);
    }
}

TEST (SideChain, TheInternalKeyIgnoresAWiredKeyAndLatencyStaysWithTheQuality)
{
    // Both qualities, because quality decides the latency checked below.
    for (const float quality : {0.0f, 1.0f})
    {
        auto plain = makeProcessor();
        auto wired = makeProcessor();
        setKeyLayout (*wired, S::stereo());
        for (auto* p : {plain.get(), wired.get()})
        {
            set (*p, "threshold", -40.0f);
            set (*p, "quality", quality);
            p->prepareToPlay (48000.0, 512);
        }
        juce::AudioBuffer<float> plainOut, wiredOut;
        // plain gets 2 channels and wired gets 4, with the constant 0.25 key; with the internal
        // key their outputs must match sample for sample.
        runLoud (*plain, 2, 20, &plainOut);
        const auto frames = runLoud (*wired, 4, 20, &wiredOut);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (wiredOut.getSample (ch, i), plainOut.getSample (ch, i)) << "channel " << ch << " at " << i;
        ASSERT_FALSE (frames.empty());
        EXPECT_FALSE (frames.back().keyExternal);
        // With the internal key, the detector reads the programme's input peak.
        EXPECT_EQ (orvane::hw::detectorPeak (frames.back()), frames.back().inPeak);

        // Choosing the external key moves nothing in time.
        set (*wired, "scSource", 1.0f);
        // Two blocks after the switch; the frames then report the external key, the bus present
        // and the key's constant 0.25 peak.
        const auto keyed = runLoud (*wired, 4, 2);
        wired->checkLatency();
        // 64 samples at quality 1 and 0 at quality 0, the same whether the key is internal or
        // external.
        EXPECT_EQ (wired->getLatencySamples(), quality >= 0.5f ? 64 : 0);
        EXPECT_TRUE (keyed.back().keyExternal && keyed.back().keyPresent);
        EXPECT_FLOAT_EQ (keyed.back().keyPeak, 0.25f);
    }
}

namespace
{
/** An audio device with four inputs and two outputs that plays only when told to. */
class FourInputDevice final : public juce::AudioIODevice
{
public:
    FourInputDevice()
        : juce::AudioIODevice ("four in", "test")
    {
    }

    juce::StringArray getOutputChannelNames() override { return {"out 1", "out 2"}; }
    juce::StringArray getInputChannelNames() override { return {"in 1", "in 2", "in 3", "in 4"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }
    // An empty string is how JUCE reports that open succeeded. start does nothing, since the
    // player's callback is called by hand.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    // Masks for two active outputs and four active inputs.
    juce::BigInteger getActiveOutputChannels() const override { return 0b11; }
    juce::BigInteger getActiveInputChannels() const override { return 0b1111; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};
} // namespace

TEST (SideChain, TheStandaloneKeysFromTheDevicesThirdAndFourthInputs)
{
    // Created as the standalone build creates it, so the wrapper type is standalone.
    std::unique_ptr<juce::AudioProcessor> made (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone));
    auto* processor = dynamic_cast<orvane::hw::Processor*> (made.get());
    // Fails unless the created filter is this processor.
    ASSERT_NE (processor, nullptr);
    // As the standalone wrapper makes it.
    processor->disableNonMainBuses();
    set (*processor, "threshold", -50.0f);
    set (*processor, "compression", 20.0f);
    set (*processor, "scSource", 1.0f);

    FourInputDevice device;
    juce::AudioProcessorPlayer player;
    // Called before setProcessor, so the player already knows the device's 48 kHz and 256-sample
    // blocks when it prepares the processor.
    player.audioDeviceAboutToStart (&device);
    player.setProcessor (processor);

    // A steady programme on inputs 1 and 2; the key on 3 and 4 is silent, then loud.
    std::vector<float> ins[4], outs[2];
    for (auto& x : ins)
        x.assign (256, 0.0f);
    for (auto& x : outs)
        x.assign (256, 0.0f);
    const float* inPointers[4] = {ins[0].data(), ins[1].data(), ins[2].data(), ins[3].data()};
    float* outPointers[2] = {outs[0].data(), outs[1].data()};
    // Each holds the reduction after the last block of its half.
    float grSilentKey = 0.0f, grLoudKey = 0.0f;
    for (int b = 0; b < 60; ++b)
    {
        for (int i = 0; i < 256; ++i)
        {
            // The programme is a 0.3 sine on inputs 1 and 2 throughout. The key on inputs 3 and 4
            // stays at 0 for blocks 0–29 and becomes a 0.6 sine from block 30.
            ins[0][(size_t) i] = ins[1][(size_t) i] = 0.3f * (float) std::sin (0.05 * (b * 256 + i));
            ins[2][(size_t) i] = ins[3][(size_t) i] = b < 30 ? 0.0f : 0.6f * (float) std::sin (0.02 * (b * 256 + i));
        }
        // Four input and two output channels per call, as the device reports.
        player.audioDeviceIOCallbackWithContext (inPointers, 4, outPointers, 2, 256, {});
        (b < 30 ? grSilentKey : grLoudKey) = processor->getPort().gainReductionDb();
    }
    player.setProcessor (nullptr);
    player.audioDeviceStopped();

    EXPECT_EQ (grSilentKey, 0.0f); // the programme alone would be reduced a lot
    // The loud key on inputs 3 and 4 must bring more than 10 dB of reduction.
    EXPECT_LT (grLoudKey, -10.0f);
}

namespace
{
juce::File stateFixture (const char* name)
{
    // Reads from the source tree named by ZQ_SOURCE_DIR, under tests/fixtures/states.
    return juce::File (ZQ_SOURCE_DIR).getChildFile ("tests/fixtures/states").getChildFile (name);
}
} // namespace

TEST (SideChain, TheKeySourceTravelsInStatePresetsCompareAndUndoAndOldOnesLoadInternal)
{
    auto processor = makeProcessor();
    auto* source = processor->parameter ("scSource");
    // turn makes the change as one undo step, which the undo and redo below take back and restore.
    zqtest::turn (*processor, "scSource", 1.0f);

    // Undo takes the choice back, redo brings it again.
    processor->getUndoHistory().undo();
    EXPECT_EQ (source->getValue(), 0.0f);
    processor->getUndoHistory().redo();
    EXPECT_EQ (source->getValue(), 1.0f);

    // The host's state and a preset file carry it.
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    auto fresh = makeProcessor();
    fresh->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (fresh->parameter ("scSource")->getValue(), 1.0f);
    // The user preset element carries the choice without the host blob.
    const auto preset = processor->userPresetXml();
    auto other = makeProcessor();
    ASSERT_TRUE (other->loadUserPresetState (*preset, "Keyed"));
    EXPECT_EQ (other->parameter ("scSource")->getValue(), 1.0f);

    // Each compare slot keeps its own.
    processor->copyAToB();
    processor->selectCompareSlot (orvane::hw::Processor::B);
    zqtest::turn (*processor, "scSource", 0.0f);
    processor->selectCompareSlot (orvane::hw::Processor::A);
    EXPECT_EQ (source->getValue(), 1.0f);
    processor->selectCompareSlot (orvane::hw::Processor::B);
    EXPECT_EQ (source->getValue(), 0.0f);

    // A session and a preset file saved before the choice existed load with the internal key, in the main
    // settings and in the compare slot.
    auto old = makeProcessor();
    // Turned to 1 first, so the 0 after restoring shows the old blob sets the default rather than
    // keeping the current value.
    zqtest::turn (*old, "scSource", 1.0f);
    const auto xml = juce::parseXML (stateFixture ("before-side-chain.xml"));
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock oldBlob;
    juce::AudioProcessor::copyXmlToBinary (*xml, oldBlob);
    old->setStateInformation (oldBlob.getData(), (int) oldBlob.getSize());
    EXPECT_EQ (old->parameter ("scSource")->getValue(), 0.0f);
    // The old state's own threshold of −40 still loads, so only the missing choice took its
    // default.
    EXPECT_NEAR (old->parameter ("threshold")->convertFrom0to1 (old->parameter ("threshold")->getValue()), -40.0f,
                 1e-3);
    zqtest::turn (*old, "scSource", 1.0f);
    // Switches to whichever slot is not active.
    old->selectCompareSlot (old->getCompareSlot() == orvane::hw::Processor::A ? orvane::hw::Processor::B
                                                                               : orvane::hw::Processor::A);
    // The other slot, restored from the old blob, also has 0.
    EXPECT_EQ (old->parameter ("scSource")->getValue(), 0.0f);

    zqtest::turn (*old, "scSource", 1.0f);
    // The old preset file also loads with the internal key.
    EXPECT_TRUE (orvane::hw::PresetFile::load (*old, stateFixture ("before-side-chain.hwvcapreset")).ok);
    EXPECT_EQ (old->parameter ("scSource")->getValue(), 0.0f);
}
