#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using zqtest::fillSine;
using zqtest::makeProcessor;
using zqtest::set;

namespace
{
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out,
                                            const juce::AudioChannelSet& key = juce::AudioChannelSet::disabled())
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (key);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (Processor, PresentsTheUnitToTheHost)
{
    auto processor = makeProcessor();
    EXPECT_EQ (processor->getName(), "ZQ-T42 VCA Comp");
    EXPECT_EQ (processor->getAlternateDisplayNames(), juce::StringArray ("ZQ-T42"));
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getLatencySamples(), 0);

    const auto& parameters = processor->getParameters();
    // Hosts keep parameters by index: a parameter added after release comes after bypass, where no index moves.
    const juce::StringArray order{"threshold", "compression", "outputGain", "mix",
                                  "scHighpass", "quality",     "bypass",     "scSource"};
    ASSERT_EQ (parameters.size(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (parameters[i], processor->parameter (order[i])) << order[i];
    EXPECT_EQ (processor->getBypassParameter(), processor->parameter ("bypass"));
    EXPECT_EQ (processor->parameter ("scSource")->getName (64), "SC Source");
    EXPECT_EQ (processor->parameter ("scSource")->getCurrentValueAsText(), "internal");
    EXPECT_TRUE (processor->parameter ("scSource")->isAutomatable());
    EXPECT_EQ (processor->getBypassParameter()->getName (64), "Bypass");

    // Ranges, skews and value texts reach the host.
    auto* compression = processor->parameter ("compression");
    EXPECT_NEAR (compression->convertFrom0to1 (0.5f), 1.0f + 99.0f * 0.0625f, 1e-4);
    EXPECT_EQ (compression->getCurrentValueAsText(), "2.0:1");
    auto* threshold = processor->parameter ("threshold");
    EXPECT_EQ (threshold->getText (threshold->convertTo0to1 (-50.0f), 64),
               juce::String (juce::CharPointer_UTF8 ("0.63 V \xc2\xb7 -50.0 dB")));
    // A host that sends its own text back gets the value, not the dial reading.
    EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValueForText (threshold->getText (0.25f, 64))), -72.0f,
                 0.05f);
    auto* quality = processor->parameter ("quality");
    EXPECT_EQ (quality->getText (1.0f, 64), "2x");
    EXPECT_EQ (processor->paramSpec ("mix")->panelLabel, "MIX");
    EXPECT_EQ (processor->paramSpec ("nope"), nullptr);
    EXPECT_EQ (processor->parameter ("nope"), nullptr);
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayoutsWithAnOptionalKey)
{
    auto processor = makeProcessor();
    using S = juce::AudioChannelSet;
    struct Case
    {
        S in, out, key;
        bool accepted;
    };
    const Case cases[] = {
        {S::mono(), S::mono(), S::disabled(), true},
        {S::stereo(), S::stereo(), S::disabled(), true},
        {S::mono(), S::stereo(), S::disabled(), false},
        {S::stereo(), S::mono(), S::disabled(), false},
        {S::create5point1(), S::create5point1(), S::disabled(), false},
        {S::disabled(), S::stereo(), S::disabled(), false},
        // The key is averaged to one detector signal: mono or stereo suits either main layout.
        {S::stereo(), S::stereo(), S::stereo(), true},
        {S::stereo(), S::stereo(), S::mono(), true},
        {S::mono(), S::mono(), S::mono(), true},
        {S::mono(), S::mono(), S::stereo(), true},
        {S::stereo(), S::stereo(), S::createLCR(), false},
        {S::stereo(), S::stereo(), S::quadraphonic(), false},
        {S::mono(), S::stereo(), S::stereo(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor->checkBusesLayoutSupported (layoutOf (c.in, c.out, c.key)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription() << ", key " << c.key.getDescription();

    // The side-chain input is there for hosts to wire, and off until one does.
    ASSERT_EQ (processor->getBusCount (true), 2);
    EXPECT_EQ (processor->getBus (true, 1)->getName(), "Side-chain");
    EXPECT_FALSE (processor->getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getBus (true, 1)->getDefaultLayout(), S::stereo());
}

TEST (Processor, MonoRunsThePortWithASilentSecondChannel)
{
    // Mono skips the unheard channel's output, at both qualities; what is heard stays bit for bit the left of a
    // stereo pair whose right is silent.
    for (const float quality : {0.0f, 1.0f})
    {
        SCOPED_TRACE (quality);
        auto mono = makeProcessor();
        ASSERT_TRUE (mono->setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
        auto stereo = makeProcessor();
        for (auto* p : {mono.get(), stereo.get()})
        {
            set (*p, "threshold", -60.0f);
            set (*p, "compression", 8.0f);
            set (*p, "quality", quality);
            p->prepareToPlay (48000.0, 256);
        }

        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            // Blocks longer than prepared are walked in scratch-sized chunks.
            const int n = block % 3 == 0 ? 700 : 256;
            juce::AudioBuffer<float> one (1, n), two (2, n);
            fillSine (one, 300.0, 0.7f, block * 1000);
            two.clear();
            two.copyFrom (0, 0, one, 0, 0, n);
            mono->processBlock (one, midi);
            stereo->processBlock (two, midi);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (one.getSample (0, i), two.getSample (0, i)) << block << ":" << i;
        }
    }
}

TEST (Processor, BypassAtTwiceTheRateContinuesWithoutATimeJump)
{
    // Short blocks that wrap the dry ring before the switch, and blocks longer than the whole ring.
    struct Case
    {
        int block, switchAt, blocks;
    };
    for (const auto& c : {Case{100, 90, 110}, Case{10000, 3, 5}})
    {
        auto processor = makeProcessor();
        set (*processor, "quality", 1.0f);
        set (*processor, "mix", 0.0f); // the processed path is then the dry input, 64 samples late
        processor->prepareToPlay (48000.0, c.block);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, c.block);
        std::vector<float> in, out;
        for (int block = 0; block < c.blocks; ++block)
        {
            if (block == 1)
            {
                // The latency watch tells the host, and the bypass delay follows.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
                EXPECT_EQ (processor->getLatencySamples(), 64);
                EXPECT_EQ (processor->getReportedLatency(), 64);
            }
            if (block == c.switchAt)
                processor->getBypassParameter()->setValueNotifyingHost (1.0f);
            fillSine (buffer, 1000.0, 0.5f, block * c.block);
            in.insert (in.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + c.block);
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + c.block);
        }

        // Apart from the output stage's 0.03 dB, every output sample is the input of 64 samples earlier.
        for (size_t i = 64; i < out.size(); ++i)
            ASSERT_NEAR (out[i], in[i - 64], 0.003f) << "blocks of " << c.block << ", sample " << i;
    }
}

TEST (Processor, HandlesEmptyBlocksAndClearsExtraChannels)
{
    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> empty (2, 0);
    processor->processBlock (empty, midi);
    std::vector<orvane::hw::MeterFrame> frames;
    processor->getTaps().drainFrames (frames);
    EXPECT_TRUE (frames.empty());

    juce::AudioBuffer<float> wide (4, 64);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (wide.getWritePointer (ch), 0.5f, 64);
    processor->processBlock (wide, midi);
    EXPECT_EQ (wide.getMagnitude (2, 0, 64), 0.0f);
    EXPECT_EQ (wide.getMagnitude (3, 0, 64), 0.0f);
    EXPECT_GT (wide.getMagnitude (0, 0, 64), 0.0f);

    processor->getTaps().drainFrames (frames);
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (frames[0].samples, 64);
    EXPECT_FLOAT_EQ (frames[0].inPeak, 0.5f);
    EXPECT_NEAR (frames[0].inMeanSquare, 0.25f, 1e-6);
    EXPECT_FALSE (frames[0].bypassed);
}

TEST (Processor, PreparingAgainStopsOrReconfiguresThePort)
{
    auto processor = makeProcessor();
    set (*processor, "threshold", -80.0f);
    set (*processor, "compression", 20.0f);
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->getDryCapacity(), 8192);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    auto loud = [&]
    {
        for (int block = 0; block < 40; ++block)
        {
            fillSine (buffer, 200.0, 0.8f, block * 512);
            processor->processBlock (buffer, midi);
        }
    };

    loud();
    ASSERT_LT (processor->getPort().gainReductionDb(), -10.0f);
    processor->prepareToPlay (48000.0, 512); // same rate: the port is stopped
    EXPECT_EQ (processor->getPort().gainReductionDb(), 0.0f);

    loud();
    processor->prepareToPlay (96000.0, 1024); // a new rate: reconfigured, still one first-time prepare
    EXPECT_EQ (processor->getPort().gainReductionDb(), 0.0f);
    EXPECT_EQ (processor->getPrepareCount(), 1);
    EXPECT_EQ (processor->getLastSampleRate(), 96000.0);

    loud();
    processor->reset();
    EXPECT_EQ (processor->getPort().gainReductionDb(), 0.0f);
}

TEST (Processor, QualityChangeReachesTheHostThroughTheLatencyWatch)
{
    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();

    set (*processor, "quality", 1.0f);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->getPortLatency(), 64);
    EXPECT_EQ (processor->getLatencySamples(), 0); // not yet: the host hears of it from the message thread
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    EXPECT_EQ (processor->getLatencySamples(), 64);

    set (*processor, "quality", 0.0f);
    processor->processBlock (buffer, midi);
    processor->checkLatency();
    EXPECT_EQ (processor->getLatencySamples(), 0);
}

TEST (Processor, BlocksBeforeTheFirstPreparePassUntouched)
{
    // A host or tool that runs audio before preparing must get its audio back, not a hang.
    for (const auto mono : {false, true})
    {
        auto processor = makeProcessor();
        if (mono)
            ASSERT_TRUE (
                processor->setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
        juce::AudioBuffer<float> buffer (mono ? 1 : 2, 128);
        fillSine (buffer, 500.0, 0.5f, 0);
        const juce::AudioBuffer<float> original (buffer);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        processor->getBypassParameter()->setValueNotifyingHost (1.0f); // nor may a switch of bypass hang it
        processor->processBlock (buffer, midi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "mono " << mono;
    }
}
