/*
 * Tests the processor's MIDI-learn object by driving it the way a host and the message thread
 * would. Controller messages arrive through processBlock, and the fixture calls timerCallback by
 * hand in place of the timer that commits heard controllers and advances glides. Learning always
 * follows the same order: armFor, then a block carrying the controller, then one tick. Results are
 * read back through parameterFor, getMappingFor, the processor's value tree and the host state
 * blob, while a counter records every onChange notification.
 */
#include "client/hw/processor/HwProcessor.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using orvane::hw::MidiLearn;
using orvane::hw::Processor;

struct MidiLearnTest : ::testing::Test
{
    Processor processor{dided::makeUnit()};
    // Valid because members are initialised in declaration order, so processor is built before
    // this reference binds to its learn object.
    MidiLearn& learn = processor.getMidiLearn();
    int notifications = 0;

    void SetUp() override
    {
        // Counting starts before preparation, so tests that check the count see every
        // notification; LearnStateMachine expects zero after preparing and two refused arms.
        learn.onChange = [this] { ++notifications; };
        processor.prepareToPlay (48000.0, 32);
    }

    // One block of controller moves through the processor, as a host delivers them.
    void send (std::initializer_list<std::array<int, 3>> moves) // channel, controller, value
    {
        // Each move gets its own sample offset (0, 1, 2, …) so the order within the block is kept;
        // the silent stereo audio only carries the block.
        juce::MidiBuffer midi;
        int time = 0;
        for (const auto& [channel, cc, value] : moves)
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, cc, value), time++);
        juce::AudioBuffer<float> audio (2, 32);
        audio.clear();
        processor.processBlock (audio, midi);
    }

    // The controller arrives with value 0 while armed, and the single tick afterwards turns what
    // was heard into a mapping.
    void learnController (const juce::String& id, int channel, int cc)
    {
        learn.armFor (id);
        send ({{channel, cc, 0}});
        learn.timerCallback();
    }

    float valueOf (const juce::String& id) { return processor.parameter (id)->getValue(); }

    // The first tick applies what the last block sent; further ticks finish any glide, bounded at
    // 100 so a glide that never ends cannot hang the test.
    void settle()
    {
        learn.timerCallback();
        for (int tick = 0; tick < 100 && !learn.getGlides().empty(); ++tick)
            learn.timerCallback();
    }
};
} // namespace

// A controller learned for a second parameter leaves the first one, and relearning a parameter
// frees its old controller, so exactly one mapping is left.
TEST_F (MidiLearnTest, LearningMovesAControllerOrReplacesAParametersController)
{
    learnController ("threshold", 1, 20);
    EXPECT_EQ (learn.getState(), MidiLearn::learned);
    EXPECT_EQ (learn.getLastLearnedId(), "threshold");

    learnController ("mix", 1, 20); // the controller leaves threshold
    EXPECT_EQ (processor.parameter ("mix"), learn.parameterFor (1, 20));
    int cc = -1, channel = -1;
    EXPECT_FALSE (learn.getMappingFor ("threshold", cc, channel));

    learnController ("mix", 2, 7); // mix gets a new controller, the old one is free
    EXPECT_EQ (learn.parameterFor (1, 20), nullptr);
    ASSERT_TRUE (learn.getMappingFor ("mix", cc, channel));
    EXPECT_EQ (cc, 7);
    EXPECT_EQ (channel, 2);
    EXPECT_EQ (learn.getMappings().size(), 1u);

    // The mapping list is mirrored into the processor's value tree, with the channel stored under
    // the "ch" property.
    const auto saved = processor.getTree().state.getChildWithName (MidiLearn::mappingsType);
    ASSERT_EQ (saved.getNumChildren(), 1);
    EXPECT_EQ ((int) saved.getChild (0).getProperty ("ch"), 2);
}

// While armed, the mapped controller 1/20 does not move threshold; it is heard first (offset 0),
// so it is learned, and 1/30 later in the block is ignored.
TEST_F (MidiLearnTest, WhileArmedMappedControllersHoldStillAndTheFirstHeardIsLearned)
{
    learnController ("threshold", 1, 20);
    const float before = valueOf ("threshold");

    learn.armFor ("outputGain");
    send ({{1, 20, 127}, {1, 30, 64}});
    learn.timerCallback();
    // Settling proves that no glide moves threshold afterwards either.
    settle();

    EXPECT_EQ (valueOf ("threshold"), before);
    EXPECT_EQ (learn.parameterFor (1, 20), processor.parameter ("outputGain"));
    EXPECT_EQ (learn.parameterFor (1, 30), nullptr);
}

// Controller values map to value / 127 normalised, so 64 lands on about 0.504; channel 16 and
// controller 127 test the top of both ranges.
TEST_F (MidiLearnTest, ControllerValuesLandOnTheirParameters)
{
    learnController ("threshold", 1, 20);
    learnController ("quality", 16, 127);

    struct Case
    {
        int channel, cc, value;
        const char* id;
        float expected;
    };
    for (const auto& c : {Case{1, 20, 127, "threshold", 1.0f}, Case{1, 20, 0, "threshold", 0.0f},
                          Case{1, 20, 64, "threshold", 64.0f / 127.0f}, Case{16, 127, 127, "quality", 1.0f},
                          Case{16, 127, 0, "quality", 0.0f}})
    {
        send ({{c.channel, c.cc, c.value}});
        settle();
        EXPECT_NEAR (valueOf (c.id), c.expected, 1.0e-6f) << c.id << " " << c.value;
    }

    // An unmapped channel moves nothing.
    send ({{2, 20, 0}});
    // Threshold keeps the 64/127 left by the last threshold case.
    settle();
    EXPECT_NEAR (valueOf ("threshold"), 64.0f / 127.0f, 1.0e-6f);
}

// Threshold glides to a new value, while quality jumps to it on the first tick.
TEST_F (MidiLearnTest, ContinuousParametersGlideInFourteenTicksDiscreteOnesJump)
{
    learnController ("threshold", 1, 20);
    learnController ("quality", 1, 21);
    send ({{1, 20, 0}});
    settle();
    ASSERT_EQ (valueOf ("threshold"), 0.0f);

    send ({{1, 20, 127}, {1, 21, 127}});
    learn.timerCallback();
    EXPECT_EQ (valueOf ("quality"), 1.0f);
    // The tick above counts as the first, so the glide reaches exactly 1.0 on the fourteenth tick.
    int ticks = 1;
    while (valueOf ("threshold") != 1.0f && ticks < 100)
    {
        learn.timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 14);
    EXPECT_TRUE (learn.getGlides().empty());

    // Two values within one tick: the glide heads for the later one.
    send ({{1, 20, 0}, {1, 20, 32}});
    settle();
    EXPECT_NEAR (valueOf ("threshold"), 32.0f / 127.0f, 1.0e-6f);
}

// Rows cover a controller past 127, channels 0 and 17, an unknown parameter, a negative controller
// and a missing controller; all of these are dropped, and the rest are kept in order.
TEST_F (MidiLearnTest, RestoringKeepsOnlyMappingsThatCanWork)
{
    auto list = juce::ValueTree (MidiLearn::mappingsType);
    struct Row
    {
        juce::var cc, ch, param;
        bool kept;
    };
    const std::vector<Row> rows{
        {1, 1, "threshold", true}, {128, 1, "mix", false},       {5, 0, "mix", false},
        {5, 17, "mix", false},     {5, 1, "noSuchParam", false}, {-1, 1, "mix", false},
        {9, 16, "bypass", true},   {1, 1, "outputGain", true},   {juce::var(), 3, "mix", false}};
    std::vector<juce::String> expected;
    for (const auto& row : rows)
    {
        juce::ValueTree map ("MAP");
        // A void cc leaves the property out entirely, which is a different case from a bad value.
        if (!row.cc.isVoid())
            map.setProperty ("cc", row.cc, nullptr);
        map.setProperty ("ch", row.ch, nullptr);
        map.setProperty ("param", row.param, nullptr);
        list.appendChild (map, nullptr);
        if (row.kept)
            expected.push_back (row.param.toString());
    }

    // Through a host's state, the only way mappings come back.
    juce::MemoryBlock blob;
    // The current state is wrapped as XML, the hand-made mapping list is appended, and the result
    // goes back through setStateInformation.
    processor.getStateInformation (blob);
    auto xml = Processor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    xml->addChildElement (list.createXml().release());
    Processor::copyXmlToBinary (*xml, blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    std::vector<juce::String> kept;
    for (const auto& m : learn.getMappings())
        kept.push_back (m.paramId);
    EXPECT_EQ (kept, expected);
    // Both threshold and outputGain keep a mapping on 1/1, but the controller drives the one
    // listed later.
    EXPECT_EQ (learn.parameterFor (1, 1), processor.parameter ("outputGain")); // the later duplicate drives
    EXPECT_EQ (learn.parameterFor (16, 9), processor.getBypassParameter());
    // The whole restore raises one notification, not one per mapping.
    EXPECT_EQ (notifications, 1);

    // The state carries exactly the kept mappings on.
    processor.getStateInformation (blob);
    xml = Processor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    const auto* saved = xml->getChildByName (MidiLearn::mappingsType);
    ASSERT_NE (saved, nullptr);
    std::vector<juce::String> written;
    for (auto* map : saved->getChildIterator())
        written.push_back (map->getStringAttribute ("param"));
    EXPECT_EQ (written, expected);
}

// A restore on another thread stays silent until the next tick, which announces it once; a further
// tick adds nothing.
TEST_F (MidiLearnTest, ARestoreOnAHostThreadIsAnnouncedOnceByTheNextTickOnTheMessageThread)
{
    learnController ("mix", 1, 3);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    // Reset so the count excludes the notifications from learning mix.
    notifications = 0;

    std::thread host ([&] { processor.setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();
    EXPECT_EQ (notifications, 0); // never on the host's thread
    learn.timerCallback();
    EXPECT_EQ (notifications, 1);
    learn.timerCallback();
    EXPECT_EQ (notifications, 1);
    EXPECT_EQ (learn.parameterFor (1, 3), processor.parameter ("mix"));
}

TEST_F (MidiLearnTest, LearnStateMachine)
{
    // Arming for an empty or unknown id is refused: the state stays idle and nothing is announced.
    learn.armFor ("");
    learn.armFor ("noSuchParam");
    EXPECT_EQ (notifications, 0);
    EXPECT_EQ (learn.getState(), MidiLearn::idle);

    learnController ("mix", 4, 11);
    // Cancelling returns to idle but keeps the last learned id, controller and channel.
    learn.cancel();
    EXPECT_EQ (learn.getState(), MidiLearn::idle);
    EXPECT_EQ (learn.getLastLearnedId(), "mix");
    EXPECT_EQ (learn.getLearnedCc(), 11);
    EXPECT_EQ (learn.getLearnedChannel(), 4);

    learn.setLearnMode (true);
    learnController ("threshold", 1, 1);
    learn.setLearnMode (false);
    EXPECT_EQ (learn.getState(), MidiLearn::idle);

    // Listening without a target stops at "heard".
    learn.startLearn();
    send ({{5, 6, 7}});
    learn.timerCallback();
    EXPECT_EQ (learn.getState(), MidiLearn::heard);
    EXPECT_EQ (learn.getLearnedCc(), 6);

    // Clearing leaves an empty but still valid mappings child in the tree.
    learn.clearAllMappings();
    const auto saved = processor.getTree().state.getChildWithName (MidiLearn::mappingsType);
    EXPECT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getNumChildren(), 0);
    EXPECT_EQ (learn.parameterFor (1, 1), nullptr);
}

// The preset XML leaves mappings out even while the tree holds one.
TEST_F (MidiLearnTest, MappingsNeverTravelInPresetContent)
{
    learnController ("mix", 1, 3);
    const auto xml = processor.userPresetXml();
    EXPECT_EQ (xml->getChildByName (MidiLearn::mappingsType), nullptr);
    EXPECT_NE (processor.getTree().state.getChildWithName (MidiLearn::mappingsType).getNumChildren(), 0);
}

TEST (MidiLearn, CoarseParametersJumpLikeSwitches)
{
    auto unit = dided::makeUnit();
    for (auto& p : unit.params)
        if (p.id == "scHighpass")
            p.interval = 10.0f; // 48 steps over 20 … 500 Hz
    Processor processor (std::move (unit));
    auto& learn = processor.getMidiLearn();

    learn.armFor ("scHighpass");
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 5, 0), 0);
    // Drives the learn object directly, without a processor block.
    learn.processMidi (midi);
    learn.timerCallback();

    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 5, 127), 0);
    learn.processMidi (midi);
    learn.timerCallback();
    EXPECT_EQ (processor.parameter ("scHighpass")->getValue(), 1.0f);
    EXPECT_TRUE (learn.getGlides().empty());
}
