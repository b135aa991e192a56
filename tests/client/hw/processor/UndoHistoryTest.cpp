/*
 * Checks the processor's undo history through the test fixture. Parameter turns, program changes
 * and user-preset loads each leave a checkpoint, and undo and redo step through these to bring
 * back parameter values, the program index and the displayed preset name. The tests also pin the
 * capacity limit and the loss of redo after a new edit. They further check that changes without a
 * message-thread gesture leave no checkpoint, and that restoring host state empties both stacks.
 */
#include "client/hw/processor/HwProcessor.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using orvane::hw::Processor;

using zqtest::makeWithPresets;
using zqtest::turn;
using zqtest::valueOf;
} // namespace

TEST (UndoHistory, UndoAndRedoAcrossPresetChangesBringBackTheNameShown)
{
    auto p = makeWithPresets();
    auto& undo = p->getUndoHistory();

    // Three steps follow: the mix turn, the switch to program 1 (shown as Room Crush, threshold
    // -30 dB), and the user preset Vocal (threshold -12 dB).
    turn (*p, "mix", 0.25f);
    p->setCurrentProgram (1);
    // The root tag is DiDed and one PARAM child sets threshold. loadUserPresetState has to accept
    // it for the rest of the test to mean anything.
    juce::XmlElement user ("DiDed");
    user.createNewChildElement ("PARAM")->setAttribute ("id", "threshold");
    user.getChildElement (0)->setAttribute ("value", -12.0);
    ASSERT_TRUE (p->loadUserPresetState (user, "Vocal"));
    EXPECT_EQ (p->presetDisplayName(), "Vocal");

    undo.undo();
    EXPECT_EQ (p->presetDisplayName(), "Room Crush");
    EXPECT_FLOAT_EQ (p->parameter ("threshold")->convertFrom0to1 (valueOf (*p, "threshold")), -30.0f);

    // The second undo steps back over the program change too, landing on program 0 with the
    // earlier mix turn kept.
    undo.undo();
    EXPECT_EQ (p->presetDisplayName(), "Init");
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 0.25f);
    EXPECT_EQ (p->getCurrentProgram(), 0);

    undo.redo();
    undo.redo();
    EXPECT_EQ (p->presetDisplayName(), "Vocal");
    EXPECT_FLOAT_EQ (p->parameter ("threshold")->convertFrom0to1 (valueOf (*p, "threshold")), -12.0f);
    // After two redos the last checkpoint has been replayed, so nothing is left to redo.
    EXPECT_FALSE (undo.canRedo());
}

TEST (UndoHistory, TheCheckpointBeyondCapacityDropsTheOldest)
{
    auto p = makeWithPresets();
    auto& undo = p->getUndoHistory();

    // Checkpoint k holds the state before turn k; the first one (mix at its default) is dropped.
    for (int k = 1; k <= Processor::undoCapacity + 1; ++k)
        turn (*p, "mix", (float) k / 200.0f);
    EXPECT_EQ ((int) undo.getStacks().undo.size(), Processor::undoCapacity);

    while (undo.canUndo())
        undo.undo();
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 1.0f / 200.0f); // the state before turn 1 is gone
}

TEST (UndoHistory, GesturesAndUndoSteps)
{
    auto p = makeWithPresets();
    auto& undo = p->getUndoHistory();
    const float start = valueOf (*p, "threshold");

    turn (*p, "threshold", 0.5f);
    turn (*p, "threshold", 0.3f);
    turn (*p, "threshold", 0.3f);
    turn (*p, "threshold", 0.3f); // nothing changed since the last checkpoint: no second identical entry
    // The four turns leave three entries, and undoing twice walks back through 0.5 to the starting
    // value.
    EXPECT_EQ (undo.getStacks().undo.size(), 3u);
    undo.undo();
    EXPECT_FLOAT_EQ (valueOf (*p, "threshold"), 0.5f);
    undo.undo();
    EXPECT_FLOAT_EQ (valueOf (*p, "threshold"), start);
    EXPECT_FALSE (undo.canUndo());

    // A new edit after an undo drops the redo future.
    undo.redo();
    EXPECT_FLOAT_EQ (valueOf (*p, "threshold"), 0.5f);
    EXPECT_TRUE (undo.canRedo());
    turn (*p, "mix", 0.1f);
    EXPECT_FALSE (undo.canRedo());
    undo.undo();
    // mix defaults to 1.0 here. Undoing the mix turn leaves threshold at the redone 0.5.
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 1.0f);
    undo.redo();
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 0.1f);
    EXPECT_FLOAT_EQ (valueOf (*p, "threshold"), 0.5f);
    EXPECT_FALSE (undo.canRedo()); // the old future (threshold 0.3) is gone

    // The power key is a parameter like any other.
    turn (*p, orvane::hw::bypassId, 1.0f);
    undo.undo();
    EXPECT_EQ (valueOf (*p, orvane::hw::bypassId), 0.0f);
}

TEST (UndoHistory, ChangesWithoutAGestureOnTheMessageThreadMakeNoCheckpoint)
{
    auto p = makeWithPresets();
    auto& undo = p->getUndoHistory();

    p->parameter ("threshold")->setValueNotifyingHost (0.2f); // host automation, MIDI
    std::thread host ([&] { turn (*p, "mix", 0.4f); });       // a gesture from the host's own thread
    host.join();

    // Neither the gestureless change nor the gesture made off the message thread is recorded.
    EXPECT_TRUE (undo.getStacks().undo.empty());
    EXPECT_FALSE (undo.canUndo());
}

TEST (UndoHistory, RestoringHostStateClearsTheHistory)
{
    auto p = makeWithPresets();
    auto& undo = p->getUndoHistory();
    juce::MemoryBlock blob;
    p->getStateInformation (blob);

    turn (*p, "threshold", 0.5f);
    turn (*p, "threshold", 0.2f);
    undo.undo();
    ASSERT_TRUE (undo.canUndo() && undo.canRedo());

    // Restoring the blob taken before any edits wipes both stacks, not only the redo side.
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FALSE (undo.canRedo());
}
