// Hosts call the state and program operations from their own threads (autosave workers, loaders) and may prepare
// from their audio thread while the editor drains the taps. These runs put those threads against the message
// thread at once; the thread-sanitizer build runs them too (scripts/sanitize.sh thread).
#include "client/hw/processor/HwPresetFile.h"
#include "client/hw/processor/HwProcessor.h"
#include "support/HostThreads.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using orvane::hw::Processor;

using zqtest::makeWithPresets;
/** A blob a host could store: readable, the unit's root, and each section exactly once. */
bool wellFormed (const juce::MemoryBlock& blob, int parameters)
{
    const auto xml = Processor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (xml == nullptr || xml->getTagName() != "DiDed")
        return false;
    int params = 0, compares = 0, views = 0;
    for (auto* child : xml->getChildIterator())
    {
        params += child->getTagName() == "PARAM" ? 1 : 0;
        compares += child->getTagName() == "COMPARE" ? 1 : 0;
        views += child->getTagName() == "HW_VIEW" ? 1 : 0;
    }
    return params == parameters && compares == 1 && views == 1;
}
} // namespace

TEST (SessionThreads, HostStateCallsFromTwoThreadsWhileTheMessageThreadEditsAndUndoes)
{
    auto p = makeWithPresets();
    const int parameterCount = p->getParameters().size();

    // A few different states for the loading thread to restore.
    std::vector<juce::MemoryBlock> states;
    for (int i = 0; i < 3; ++i)
    {
        auto source = makeWithPresets();
        zqtest::turn (*source, "threshold", 0.2f + 0.3f * (float) i);
        source->selectCompareSlot (i % 2 == 0 ? Processor::B : Processor::A);
        source->setUserPresetName ("State " + juce::String (i));
        source->setViewProperty ("meter", i);
        states.emplace_back();
        source->getStateInformation (states.back());
    }

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, loads{0}, badBlobs{0};

    std::thread saver (
        [&]
        {
            while (!stop.load())
            {
                juce::MemoryBlock blob;
                p->getStateInformation (blob);
                badBlobs += wellFormed (blob, parameterCount) ? 0 : 1;
                (void) p->presetDisplayName();
                ++saves;
            }
        });

    std::thread loader (
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                const auto& blob = states[(size_t) i % states.size()];
                p->setStateInformation (blob.getData(), (int) blob.getSize());
                p->setCurrentProgram (i % p->getNumPrograms());
                (void) p->getCurrentProgram();
                (void) p->getProgramName (i % 3);
                ++loads;
            }
        });

    // The message thread: a user turning knobs, undoing, comparing, and the timers that run meanwhile.
    juce::Random random (11);
    const char* ids[] = {"threshold", "compression", "mix", "outputGain"};
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until || saves.load() < 100 || loads.load() < 100)
    {
        zqtest::turn (*p, ids[random.nextInt (4)], random.nextFloat());
        p->getUndoHistory().undo();
        if (random.nextBool())
            p->getUndoHistory().redo();
        p->selectCompareSlot (random.nextBool() ? Processor::A : Processor::B);
        p->copyAToB();
        p->setViewProperty ("meter", random.nextInt (3));
        p->stepPreset (random.nextBool() ? 1 : -1);
        (void) p->getOtherSlot();
        p->getMidiLearn().timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    stop = true;
    saver.join();
    loader.join();

    EXPECT_EQ (badBlobs.load(), 0) << "of " << saves.load() << " blobs";

    // Whatever state won, it is whole: it round-trips into a fresh instance.
    juce::MemoryBlock last;
    p->getStateInformation (last);
    auto fresh = makeWithPresets();
    fresh->setStateInformation (last.getData(), (int) last.getSize());
    juce::MemoryBlock again;
    fresh->getStateInformation (again);
    EXPECT_EQ (again, last);
}

TEST (SessionThreads, ARestoreFromAHostThreadOnlySwapsTheLiveStateNeverEditsIt)
{
    // The tree's own timer writes parameter values into the live state on the message thread without our lock:
    // a host thread may replace that state whole (under the tree's lock), never change its children afterwards.
    struct Watch final : juce::ValueTree::Listener
    {
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++edits; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++edits; }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++edits; }
        void valueTreeRedirected (juce::ValueTree&) override { ++swaps; }
        int edits = 0, swaps = 0;
    };

    auto source = makeWithPresets();
    auto& sourceLearn = source->getMidiLearn();
    sourceLearn.armFor ("mix");
    juce::MidiBuffer learnMidi;
    learnMidi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 0), 0);
    sourceLearn.processMidi (learnMidi);
    sourceLearn.timerCallback();
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto p = makeWithPresets();
    Watch watch;
    p->getTree().state.addListener (&watch);
    std::thread host ([&] { p->setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();
    p->getTree().state.removeListener (&watch);

    EXPECT_EQ (watch.swaps, 1);
    EXPECT_EQ (watch.edits, 0);
    EXPECT_EQ (p->getMidiLearn().parameterFor (3, 7), p->parameter ("mix"));
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    EXPECT_EQ (saved, blob);
}

TEST (SessionThreads, PreparingAgainWhileAReaderDrainsTheTaps)
{
    auto p = zqtest::makeProcessor();
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    std::atomic<bool> stop{false};
    std::atomic<int> unusable{0};
    std::thread reader (
        [&]
        {
            orvane::hw::FeedAssembler assembler;
            double now = 0.0;
            while (!stop.load())
            {
                const auto feed = assembler.assemble (p->getTaps(), 48000.0, true, now += 0.03);
                for (int i = 0; i < feed.frameCount; ++i)
                    unusable += feed.frames[i].samples == 256 && std::isfinite (feed.frames[i].outPeak) ? 0 : 1;
            }
        });

    // The host's audio thread: blocks, and now and then a prepare (never both at once).
    juce::int64 position = 0;
    for (int round = 0; round < 400; ++round)
    {
        for (int block = 0; block < 6; ++block, position += 256)
        {
            zqtest::fillSine (buffer, 440.0, 0.5f, position);
            p->processBlock (buffer, midi);
        }
        p->prepareToPlay (round % 2 == 0 ? 44100.0 : 48000.0, 256);
    }
    stop = true;
    reader.join();
    EXPECT_EQ (unusable.load(), 0);

    // A prepare empties the taps as the reader sees them: nothing from before it comes out after it.
    for (int block = 0; block < 4; ++block)
        p->processBlock (buffer, midi);
    p->prepareToPlay (48000.0, 256);
    p->processBlock (buffer, midi);
    std::vector<orvane::hw::MeterFrame> frames;
    p->getTaps().drainFrames (frames);
    EXPECT_EQ (frames.size(), 1u);

    p->getTaps().wantSamples = true;
    p->processBlock (buffer, midi);
    p->prepareToPlay (48000.0, 256);
    std::vector<float> samples;
    p->getTaps().outputStream.drainInto (samples);
    EXPECT_TRUE (samples.empty());
}

TEST (SessionThreads, AudioMidiLearnLatencyWatchAndHostStateAllAtOnce)
{
    auto p = zqtest::makeProcessor();
    p->prepareToPlay (48000.0, 256);

    // Controller 7 on channel 1 drives the mix, which glides on MIDI learn's timer.
    auto& midiLearn = p->getMidiLearn();
    midiLearn.armFor ("mix");
    juce::MidiBuffer learnMidi;
    learnMidi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    midiLearn.processMidi (learnMidi);
    midiLearn.timerCallback();
    ASSERT_EQ (midiLearn.parameterFor (1, 7), p->parameter ("mix"));

    juce::MemoryBlock blob;
    p->getStateInformation (blob);

    zqtest::HostThreads threads (*p, blob);

    // The message thread: its timers (latency watch, MIDI learn's glide, the tree's own) and an editor's tick.
    orvane::hw::FeedAssembler assembler;
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until || threads.blocks() < 200)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        (void) assembler.assemble (p->getTaps(), 48000.0, true, juce::Time::getMillisecondCounterHiRes() / 1000.0);
    }
    threads.stop();

    EXPECT_EQ (threads.unusable(), 0);
    p->checkLatency();
    EXPECT_EQ (p->getLatencySamples(), p->getPortLatency());
}

TEST (SessionThreads, PresetFilesLearnCompareAndUndoOnTheMessageThreadAgainstTwoHostThreadsAndMappedAudio)
{
    auto p = makeWithPresets();
    p->prepareToPlay (48000.0, 256);
    auto& midiLearn = p->getMidiLearn();
    midiLearn.armFor ("mix");
    juce::MidiBuffer learnMidi;
    learnMidi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    midiLearn.processMidi (learnMidi);
    midiLearn.timerCallback();
    ASSERT_EQ (midiLearn.parameterFor (1, 7), p->parameter ("mix"));

    juce::MemoryBlock blob;
    p->getStateInformation (blob);

    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    int savedFiles = 0, refusedFiles = 0;

    {
        zqtest::HostThreads threads (*p, blob, 2);

        // The message thread: what a user does through the editor while the host works.
        juce::Random random (7);
        const char* ids[] = {"threshold", "compression", "mix", "outputGain"};
        const auto until = juce::Time::getMillisecondCounter() + 2000;
        for (int round = 0; juce::Time::getMillisecondCounter() < until || threads.saves() < 100 || round < 50; ++round)
        {
            const auto file = folder.getChildFile ("Stress " + juce::String (round % 4) + ".hwvcapreset");
            if (orvane::hw::PresetFile::save (*p, file).ok)
                ++savedFiles;
            refusedFiles += orvane::hw::PresetFile::load (*p, file).ok ? 0 : 1;

            switch (round % 4)
            {
                case 0:
                    midiLearn.armFor (ids[random.nextInt (4)]);
                    break;
                case 1:
                    midiLearn.cancel();
                    break;
                case 2:
                    midiLearn.setLearnMode (random.nextBool());
                    break;
                default:
                    midiLearn.clearAllMappings();
                    midiLearn.armFor ("mix");
                    break;
            }
            zqtest::turn (*p, ids[random.nextInt (4)], random.nextFloat());
            p->selectCompareSlot (random.nextBool() ? Processor::A : Processor::B);
            p->copyAToB();
            p->getUndoHistory().undo();
            if (random.nextBool())
                p->getUndoHistory().redo();
            if (round % 8 == 0)
                p->resetToDefaults();
            p->stepPreset (random.nextBool() ? 1 : -1);
            (void) p->presetDisplayName();
            midiLearn.timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        threads.stop();
        EXPECT_EQ (threads.unusable(), 0);
    }

    EXPECT_GT (savedFiles, 0);
    EXPECT_EQ (refusedFiles, 0);

    // Whatever state won, it is whole: it round-trips into a fresh instance.
    juce::MemoryBlock last;
    p->getStateInformation (last);
    auto fresh = makeWithPresets();
    fresh->setStateInformation (last.getData(), (int) last.getSize());
    juce::MemoryBlock again;
    fresh->getStateInformation (again);
    EXPECT_EQ (again, last);
}
