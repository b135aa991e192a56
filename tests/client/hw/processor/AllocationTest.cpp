/*
 * Checks that audio and MIDI processing never allocate memory or take a lock once the processor is
 * prepared. The first test proves that RealtimeProbe really sees both events; every test skips
 * when the allocator cannot be intercepted. Each probe is constructed right before processBlock,
 * so only that call is measured. The parameters, bypass, sample taps, block sizes, side-chain
 * layouts and heavy MIDI traffic all vary between blocks.
 */
#include "support/ProcessorFixture.h"
#include "support/RealtimeProbe.h"

#include <gtest/gtest.h>

TEST (RealtimeProbe, SeesAllocationsAndLocks)
{
    if (!zqtest::RealtimeProbe::canCountAllocations())
        GTEST_SKIP() << "the allocator cannot be intercepted in this build";
    zqtest::RealtimeProbe probe;
    // nextInt (10) + 1 gives 1 to 10 elements, so the vector always takes heap memory.
    std::vector<int> heap ((size_t) juce::Random::getSystemRandom().nextInt (10) + 1);
    EXPECT_FALSE (heap.empty());
    juce::CriticalSection lock;
    {
        const juce::ScopedLock sl (lock);
    }
    // At least one, since the probe counts every allocation and lock made while it lives.
    EXPECT_GE (probe.allocations(), 1);
    EXPECT_GE (probe.locks(), 1);
}

TEST (Processor, ProcessBlockNeverAllocatesOrLocksAfterPrepare)
{
    if (!zqtest::RealtimeProbe::canCountAllocations())
        GTEST_SKIP() << "the allocator cannot be intercepted in this build";

    constexpr int maxBlock = 4096;
    using S = juce::AudioChannelSet;
    // Without a key, then with the side-chain input on, stereo and mono (a key every block size at a stride).
    for (const auto& key : {S::disabled(), S::stereo(), S::mono()})
    {
    SCOPED_TRACE ("key " + key.getDescription());
    auto processor = zqtest::makeProcessor();
    auto layout = processor->getBusesLayout();
    // Input bus 1 is the side-chain, and the processor must accept all three layouts.
    layout.inputBuses.getReference (1) = key;
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (48000.0, maxBlock);
    const int width = processor->getTotalNumInputChannels();

    juce::AudioBuffer<float> buffer (width, maxBlock);
    juce::MidiBuffer midi;
    // A fixed seed makes any failing block reproducible.
    juce::Random random (7);
    const auto& parameters = processor->getParameters();

    for (const float quality : {0.0f, 1.0f})
    {
        // Without a key every size from 1 to 4096 runs; with a key the sizes go 1, 14, 27 and so
        // on.
        for (int n = 1; n <= maxBlock; n += key.isDisabled() ? 1 : 13)
        {
            // Every parameter anywhere in its range, bypass now and then, samples wanted half the time.
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (random.nextFloat());
            // This is set after the random sweep, so quality is exactly 0 or 1 rather than its
            // random value.
            zqtest::set (*processor, "quality", quality);
            // Bypass is on for n = 7, 14, 21 and so on.
            processor->getBypassParameter()->setValueNotifyingHost (n % 7 == 0 ? 1.0f : 0.0f);
            processor->getTaps().wantSamples = (n % 2) == 0;

            // The last argument avoids reallocation, so shrinking within the 4096 samples prepared
            // reuses storage; this also happens before the probe exists.
            buffer.setSize (width, n, false, false, true);
            zqtest::fillSine (buffer, 100.0 + n, 0.9f, n);

            zqtest::RealtimeProbe probe;
            processor->processBlock (buffer, midi);
            ASSERT_EQ (probe.allocations(), 0) << "block of " << n << " at quality " << quality;
            ASSERT_EQ (probe.locks(), 0) << "block of " << n << " at quality " << quality;
        }
    }
    }
}

TEST (Processor, BlocksThatCarryMidiNeverAllocateOrLock)
{
    if (!zqtest::RealtimeProbe::canCountAllocations())
        GTEST_SKIP() << "the allocator cannot be intercepted in this build";

    constexpr int maxBlock = 512;
    auto processor = zqtest::makeProcessor();
    processor->prepareToPlay (48000.0, maxBlock);
    auto& learn = processor->getMidiLearn();

    // Mapped controllers on a gliding, a switching and the bypass parameter.
    for (const auto& [id, cc] : {std::pair<const char*, int>{"threshold", 1}, {"quality", 2}, {"bypass", 3}})
    {
        // A mapping is made by arming, sending one controller and letting the timer commit it.
        learn.armFor (id);
        juce::MidiBuffer once;
        once.addEvent (juce::MidiMessage::controllerEvent (1, cc, 0), 0);
        learn.processMidi (once);
        learn.timerCallback();
    }
    ASSERT_EQ (learn.getMappings().size(), 3u);

    // Far more controller moves than the pending queue holds, notes, and a long system-exclusive message.
    juce::MidiBuffer midi;
    const std::vector<juce::uint8> sysex (300, 0x11);
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), 0);
    for (int i = 0; i < 1500; ++i)
    {
        // For example, i = 16 sends channel 1, controller 1, value 16, which reaches the mapped
        // threshold.
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, i % 5, i % 128), i % maxBlock);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i % maxBlock);
    }

    juce::AudioBuffer<float> buffer (2, maxBlock);
    for (const bool armed : {false, true})
    {
        // Arming in the second pass makes processing handle learning while the controllers stream
        // in.
        if (armed)
            learn.armFor ("mix");
        for (int n : {1, 64, maxBlock})
        {
            buffer.setSize (2, n, false, false, true);
            zqtest::fillSine (buffer, 220.0, 0.5f, n);

            zqtest::RealtimeProbe probe;
            // The same MIDI buffer is sent with every block size.
            processor->processBlock (buffer, midi);
            ASSERT_EQ (probe.allocations(), 0) << "block of " << n << (armed ? " while armed" : "");
            ASSERT_EQ (probe.locks(), 0) << "block of " << n << (armed ? " while armed" : "");
        }
    }

    // The queue overflowed and dropped values; the timer still drains what it holds.
    learn.timerCallback();
    // The timer drains what the queue kept, and the learn state is expected to read learned.
    EXPECT_EQ (learn.getState(), orvane::hw::MidiLearn::learned);
}
