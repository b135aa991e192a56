/*
 * Drives the LV2 wrapper as a host would. Rig instantiates the plug-in with a URID map, wires its
 * control, latency, MIDI, audio and side-chain ports to its own buffers, and builds MIDI atom
 * sequences; StoredState hands one value back to restore. The tests check that run stays free of
 * allocations and locks across block sizes and settings. They also check that a port value lands
 * in the block it is sent with and reaches listeners only when the message thread passes it on,
 * and that restore refuses malformed state without touching any parameter.
 */
#include "client/lv2/Lv2Plugin.h"
#include "Lv2Controls.h"
#include "client/lv2/Lv2Description.h"
#include "support/RealtimeProbe.h"

#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <array>
#include <atomic>
#include <map>

namespace
{
/** The host side of one plug-in instance: URIDs, control values, audio, a MIDI sequence and a state store. */
struct Rig
{
    Rig()
    {
        // The map feature is the only one offered. If instantiate refuses, the constructor stops
        // and leaves plugin null for the tests' ASSERT_NE to catch.
        plugin.reset (orvane::lv2::Plugin::instantiate (48000.0, features));
        if (plugin == nullptr)
            return;
        const auto& layout = plugin->getLayout();
        connectDefaultControls (*plugin, controls);
        plugin->connect (layout.latencyPort(), &latency);
        plugin->connect (layout.midiPort(), midiBuffer.data());
        for (int ch = 0; ch < 2; ++ch)
        {
            audio[ch].assign (maxBlock, 0.0f);
            plugin->connect (layout.audioInPort (ch), audio[ch].data());
            // Input and output share one buffer per channel, so run has to cope with processing in
            // place.
            plugin->connect (layout.audioOutPort (ch), audio[ch].data());
            key[ch].assign (maxBlock, 0.0f);
            plugin->connect (layout.sideChainPort (ch), key[ch].data());
        }
        // The MIDI port holds a valid empty sequence before the first run.
        clearMidi();
    }

    void clearMidi()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (midiBuffer.data());
        sequence->atom.type = urid (LV2_ATOM__Sequence);
        // An empty sequence's atom size covers just the body header (unit and pad), with no events
        // after it.
        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence->body = {0, 0};
    }

    void addMidi (int64_t frame, std::initializer_list<uint8_t> bytes)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (midiBuffer.data());
        // lv2_atom_sequence_end points just past the last event, so each call appends after what
        // is already there.
        auto* event = lv2_atom_sequence_end (&sequence->body, sequence->atom.size);
        event->time.frames = frame;
        event->body.type = urid (LV2_MIDI__MidiEvent);
        event->body.size = (uint32_t) bytes.size();
        std::copy (bytes.begin(), bytes.end(), (uint8_t*) LV2_ATOM_BODY (&event->body));
        // Each event takes its header plus its bytes, rounded up to 8. A three-byte controller
        // message adds 16 + 3 bytes, padded to 24.
        sequence->atom.size += (uint32_t) lv2_atom_pad_size (sizeof (LV2_Atom_Event) + bytes.size());
    }

    // emplace keeps an existing entry, so a repeated URI gets its first id back. New URIs get 1, 2
    // and so on, so no URID is 0, which LV2 reserves.
    LV2_URID urid (const char* uri) { return urids.emplace (uri, (LV2_URID) urids.size() + 1).first->second; }

    static constexpr int maxBlock = 1024;
    std::map<std::string, LV2_URID> urids;
    // The handle is this, so a Rig has to stay where it was built for as long as the plug-in may
    // call map.
    LV2_URID_Map map{this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Rig*> (h)->urid (uri); }};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[2]{&mapFeature, nullptr};
    std::unique_ptr<orvane::lv2::Plugin> plugin;
    std::vector<float> controls;
    float latency = -1.0f;
    std::vector<float> audio[2], key[2];
    // Atom sequences are 64-bit aligned, and 4096 bytes leave room for the few events these tests
    // add.
    alignas (8) std::array<uint8_t, 4096> midiBuffer{};
};

/** A state store with one value under one key, for restore. */
struct StoredState
{
    LV2_URID key, type;
    std::string text;

    // Any key but the stored one yields null. Otherwise the size counts the terminating zero and
    // the value is marked as plain data.
    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto* s = static_cast<StoredState*> (handle);
        if (key != s->key)
            return nullptr;
        *size = s->text.size() + 1;
        *type = s->type;
        *flags = LV2_STATE_IS_POD;
        return s->text.c_str();
    }
};
} // namespace

TEST (Lv2Plugin, RunNeverAllocatesOrLocks)
{
    // Without an intercepted allocator the probe could not see allocations, so the test is
    // skipped.
    if (!zqtest::RealtimeProbe::canCountAllocations())
        GTEST_SKIP() << "the allocator cannot be intercepted in this build";

    Rig rig;
    ASSERT_NE (rig.plugin, nullptr);
    rig.plugin->activate();
    const auto& layout = rig.plugin->getLayout();
    juce::Random random (11);

    // Block sizes 1, 8, 15 and so on up to 1023 (147 sizes) run at both quality settings.
    for (const float quality : {0.0f, 1.0f})
        for (int n = 1; n <= Rig::maxBlock; n += 7)
        {
            // Every port moved anywhere in its range, the switch now and then, MIDI in some blocks.
            for (const auto& control : layout.controls)
                rig.controls[control.index] = juce::jmap (random.nextFloat(), control.minimum, control.maximum);
            // Quality is written after the random sweep, so it overrides whatever the sweep put on
            // its port.
            rig.controls[(size_t) layout.portOf (*rig.plugin->getProcessor().parameter ("quality"))] = quality;
            // Every block size that is a multiple of 5 switches the enabled port off.
            rig.controls[layout.enabledPort()] = n % 5 == 0 ? 0.0f : 1.0f;
            // The key wired, one side of it only, or not at all.
            for (int ch = 0; ch < 2; ++ch)
                rig.plugin->connect (layout.sideChainPort (ch), (n + ch) % 3 == 0 ? nullptr : rig.key[ch].data());
            rig.clearMidi();
            if (n % 3 == 0)
                rig.addMidi (n / 2, {0xB0, 7, (uint8_t) (n % 128)});
            for (auto* channels : {rig.audio, rig.key})
                for (int ch = 0; ch < 2; ++ch)
                    for (auto& x : channels[ch])
                        x = random.nextFloat() - 0.5f;

            // The probe counts from its construction, so only the run call below is measured and
            // the buffer filling above stays outside.
            zqtest::RealtimeProbe probe;
            rig.plugin->run ((uint32_t) n);
            ASSERT_EQ (probe.allocations(), 0) << "block of " << n << " at quality " << quality;
            ASSERT_EQ (probe.locks(), 0) << "block of " << n << " at quality " << quality;
        }
    rig.plugin->deactivate();
}

TEST (Lv2Plugin, AHostPortLandsInTheBlockItIsSentInAndIsNeverEchoed)
{
    Rig rig;
    ASSERT_NE (rig.plugin, nullptr);
    rig.plugin->activate();
    auto& processor = rig.plugin->getProcessor();
    auto* threshold = processor.parameter ("threshold");

    struct Listener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<int> changes{0};
    } listener;
    processor.addListener (&listener);

    // Port 0 is expected to be threshold, here set to -30 dB.
    rig.controls[0] = -30.0f;
    rig.plugin->run (64);
    EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValue()), -30.0f, 1.0e-4f);
    // run moves the parameter but must not notify listeners from the audio thread.
    EXPECT_EQ (listener.changes, 0); // nothing from the audio thread

    // The message thread passes the change on once, marked as the host's; blocks with nothing new pass nothing.
    for (int i = 0; i < 5; ++i)
        rig.plugin->run (64);
    // The five extra blocks carry no new port value, and the second pass finds nothing left, so
    // there is one notification in all.
    rig.plugin->passOnHostChanges();
    rig.plugin->passOnHostChanges();
    EXPECT_EQ (listener.changes, 1);
    processor.removeListener (&listener);
    rig.plugin->deactivate();
}

TEST (Lv2Plugin, HostileStatesAreRefusedWhole)
{
    Rig rig;
    ASSERT_NE (rig.plugin, nullptr);
    rig.plugin->activate();
    rig.controls[0] = -40.0f;
    rig.plugin->run (32);
    auto* threshold = rig.plugin->getProcessor().parameter ("threshold");
    const float before = threshold->getValue();

    // State lives under the plug-in URI with #state appended, and it is typed as an atom string.
    const auto key = rig.urid ((juce::String (JucePlugin_LV2URI) + "#state").toRawUTF8());
    const auto text = rig.urid (LV2_ATOM__String);
    const auto blobText = [] (const juce::String& xml)
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), blob);
        return blob.toBase64Encoding().toStdString();
    };
    // JUCE's toBase64Encoding writes the byte count, a dot, then the data; the cases below tamper
    // with that prefix.
    const auto sane = blobText (R"(<DiDed program="0"><PARAM id="threshold" value="-10"/></DiDed>)");

    struct Case
    {
        const char* name;
        std::string stored;
        LV2_URID type;
        LV2_State_Status status;
    };
    // The first three cases keep the sane data but give a count far too large, one too small, or
    // none. Then come bytes that are no XML blob, a blob whose root tag is not DiDed, and the sane
    // text under the Chunk type, the only case that expects a bad-type status.
    const Case cases[] = {
        {"a size far beyond the text", "2000000000." + sane.substr (sane.find ('.') + 1), text, LV2_STATE_ERR_UNKNOWN},
        {"a size shorter than the text", "12." + sane.substr (sane.find ('.') + 1), text, LV2_STATE_ERR_UNKNOWN},
        {"no size", sane.substr (sane.find ('.') + 1), text, LV2_STATE_ERR_UNKNOWN},
        {"not a blob of ours", juce::MemoryBlock ("hello world", 11).toBase64Encoding().toStdString(), text,
         LV2_STATE_ERR_UNKNOWN},
        {"another unit's state", blobText (R"(<Other><PARAM id="threshold" value="-10"/></Other>)"), text,
         LV2_STATE_ERR_UNKNOWN},
        {"not text", sane, rig.urid (LV2_ATOM__Chunk), LV2_STATE_ERR_BAD_TYPE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoredState state{key, c.type, c.stored};
        EXPECT_EQ (rig.plugin->restore (&StoredState::retrieve, &state), c.status);
        // Each refused state has to leave threshold exactly where the -40 dB port put it.
        EXPECT_EQ (threshold->getValue(), before);
    }

    // The sane one is taken, and its value stands against the unchanged port.
    StoredState state{key, text, sane};
    EXPECT_EQ (rig.plugin->restore (&StoredState::retrieve, &state), LV2_STATE_SUCCESS);
    // The port still holds -40, unchanged since the last run, so the restored -10 dB has to
    // survive the next block.
    rig.plugin->run (32);
    EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValue()), -10.0f, 1.0e-4f);
    rig.plugin->deactivate();
}
