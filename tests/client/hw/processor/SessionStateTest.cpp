/*
 * Checks the saved session: a blob from getStateInformation must restore every stored part of a
 * busy instance into a fresh one. An unreadable blob must leave the instance exactly as it was,
 * and readable blobs with bad values must fall back to defaults. The helpers wrap the host calls
 * (blobOf, restore), put XML text into JUCE's binary wrapper (wrap), bind a controller (learn) and
 * move every stored part away from its default (makeBusy). The same helpers drive checks of the
 * A/B compare slots and their separate undo histories, the program order that stepPreset walks,
 * foreign preset elements, and view properties notifying the host.
 */
#include "client/hw/processor/HwProcessor.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using orvane::hw::Processor;

using zqtest::makeWithPresets;
using zqtest::turn;
using zqtest::valueOf;

juce::MemoryBlock blobOf (Processor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

void restore (Processor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

// Puts XML text into the binary form setStateInformation expects: JUCE's magic number, then the
// length, then null-terminated text. The text must parse, since the parse result is dereferenced
// without a check.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    Processor::copyXmlToBinary (*juce::parseXML (xmlText), blob);
    return blob;
}

// Arms MIDI learn for the parameter and sends one controller message on the given channel and
// number through processMidi. It then calls timerCallback directly rather than waiting for the
// timer; callers look up the mapping only after this whole sequence.
void learn (Processor& p, const juce::String& id, int channel, int cc)
{
    auto& midi = p.getMidiLearn();
    midi.armFor (id);
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::controllerEvent (channel, cc, 1), 0);
    midi.processMidi (buffer);
    midi.timerCallback();
}

// A processor away from every default in every part of its memory.
void makeBusy (Processor& p)
{
    // mix (0.4) is set while A is active and compression (0.7) only after switching to B, so the
    // two slots hold different values, which the first test checks after restoring.
    turn (p, "threshold", 0.3f);
    p.setCurrentProgram (2);
    turn (p, "mix", 0.4f);
    p.setUserPresetName ("Busy");
    p.selectCompareSlot (Processor::B);
    turn (p, "compression", 0.7f);
    learn (p, "outputGain", 3, 21);
    p.setViewProperty ("meter", 1);
}
} // namespace

TEST (SessionState, ABlobRestoresEverythingIntoAFreshInstance)
{
    auto saved = makeWithPresets();
    makeBusy (*saved);
    const auto blob = blobOf (*saved);

    auto fresh = makeWithPresets();
    restore (*fresh, blob);

    // Comparing captures checks every parameter value of the active slot B, not just the ones that
    // were changed.
    EXPECT_EQ (fresh->getUndoHistory().capture(), saved->getUndoHistory().capture());
    EXPECT_EQ (fresh->getCurrentProgram(), 2);
    EXPECT_EQ (fresh->presetDisplayName(), "Busy");
    EXPECT_EQ (fresh->getCompareSlot(), Processor::B);
    // While B is active the other slot holds A's values, so this also compares the stored,
    // inactive slot.
    EXPECT_EQ (fresh->getOtherSlot(), saved->getOtherSlot());
    EXPECT_EQ (fresh->getMidiLearn().parameterFor (3, 21), fresh->parameter ("outputGain"));
    EXPECT_EQ ((int) fresh->getViewProperty ("meter", 0), 1);
    // Saving the restored instance must give back the same bytes, so nothing is lost or reordered
    // in a round trip.
    EXPECT_EQ (blobOf (*fresh), blob);

    // Going back to A brings A's settings out of the restored other slot.
    fresh->selectCompareSlot (Processor::A);
    // mix was 0.4 in A; compression 0.7 was set only in B.
    EXPECT_FLOAT_EQ (valueOf (*fresh, "mix"), 0.4f);
    EXPECT_NE (valueOf (*fresh, "compression"), 0.7f);
}

TEST (SessionState, AnUnreadableBlobLeavesThePlugInExactlyAsItWas)
{
    auto source = makeWithPresets();
    turn (*source, "threshold", 0.9f);
    const auto good = blobOf (*source);
    // Drops the 8-byte header that JUCE's binary form starts with (magic number, then length) and
    // the final null byte, leaving just the XML text that the third and fourth cases reuse.
    const juce::String goodText = juce::String::fromUTF8 ((const char*) good.getData() + 8, (int) good.getSize() - 9);

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // Each case fails at a different point: no bytes, no magic number, no wrapper, a root tag
    // other than DiDed, a wrapper around text that is not XML, and a length that promises more
    // than the blob holds.
    std::vector<Case> cases{
        {"empty", {}},
        {"not XML", juce::MemoryBlock ("hello, host", 11)},
        {"XML without the binary wrapper", juce::MemoryBlock (goodText.toRawUTF8(), goodText.getNumBytesAsUTF8())},
        {"another unit", wrap (goodText.replace ("DiDed", "OtherUnit"))},
        {"text that is not XML inside the wrapper", wrap ("<DiDed/>")},
        {"a declared length far beyond the data", good},
    };
    // "<DiDed/>" is exactly eight bytes and starts at offset 8, just after the header, so this
    // replaces the whole text while the header's length still matches.
    cases[4].blob.copyFrom ("not xml!", 8, 8);
    // Overwrites bytes 4 to 7, the length field, and keeps the good blob's magic number and text.
    cases[5].blob.copyFrom ("\xff\xff\xff\x7f", 4, 4);
    // Truncations from 9 bytes, just past the header, up to two bytes short of the full blob, in
    // steps of 7, so the cut lands at many points inside the text.
    for (size_t cut = 9; cut < good.getSize() - 1; cut += 7)
        cases.push_back ({"cut short", juce::MemoryBlock (good.getData(), cut)});

    for (const auto& c : cases)
    {
        auto p = makeWithPresets();
        makeBusy (*p);
        // A last edit in B, so B's undo history has a step that a rejected blob must keep.
        turn (*p, "mix", 0.2f);
        const auto before = blobOf (*p);
        // A rejected blob must neither add an undo step nor clear the history.
        const bool couldUndo = p->getUndoHistory().canUndo();

        p->setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        // Comparing the whole saved state byte for byte covers parameters, program, name, both
        // slots, mappings and view at once.
        EXPECT_EQ (blobOf (*p), before) << c.name << " (" << c.blob.getSize() << " bytes)";
        EXPECT_EQ (p->getUndoHistory().canUndo(), couldUndo) << c.name;
    }
}

TEST (SessionState, MissingOrUnusableValuesInABlobTakeTheirDefaults)
{
    auto p = makeWithPresets();
    turn (*p, "threshold", 0.3f);
    turn (*p, "mix", 0.3f);
    turn (*p, "outputGain", 0.3f);
    p->setCurrentProgram (3);

    // Mixes unusable values (nan, inf, program 99, v="7" in the other slot) with one usable value
    // (compression 4), and leaves mix, quality and bypass out of the live section.
    restore (*p, wrap (R"(<DiDed program="99">
                            <PARAM id="threshold" value="nan"/>
                            <PARAM id="outputGain" value="inf"/>
                            <PARAM id="compression" value="4"/>
                            <COMPARE active="B"><OTHER preset="program:1"><P id="mix" v="nan"/><P id="scHighpass" v="7"/></OTHER></COMPARE>
                          </DiDed>)"));

    // Each listed parameter is either unusable or absent in the blob, so each must be at its
    // default. threshold, mix and outputGain were turned to 0.3 first, so a restore that kept the
    // old value would fail here.
    for (const auto* id : {"threshold", "outputGain", "mix", "scHighpass", "quality", "bypass"})
        EXPECT_EQ (valueOf (*p, id), p->parameter (id)->getDefaultValue()) << id;
    // PARAM values are read in the parameter's own units: value 4 comes back as 4 after converting
    // from the 0–1 range.
    EXPECT_FLOAT_EQ (p->parameter ("compression")->convertFrom0to1 (valueOf (*p, "compression")), 4.0f);
    // An out-of-range program number falls back to 0, not to the 3 set before.
    EXPECT_EQ (p->getCurrentProgram(), 0);

    const auto other = p->getOtherSlot();
    const int mixIndex = p->parameter ("mix")->getParameterIndex();
    const int hpfIndex = p->parameter ("scHighpass")->getParameterIndex();
    // The other slot holds one value per parameter even though the blob lists only two.
    ASSERT_EQ (other.values.size(), (size_t) p->getParameters().size());
    EXPECT_EQ (other.values[(size_t) mixIndex], p->parameter ("mix")->getDefaultValue());
    // Slot values are normalised: the 7 for scHighpass is clamped to 1, while the nan for mix
    // takes the default.
    EXPECT_EQ (other.values[(size_t) hpfIndex], 1.0f);
    EXPECT_EQ (p->getCompareSlot(), Processor::B);
}

TEST (SessionState, RandomAndMutatedBlobsNeverCrashOrCorruptTheState)
{
    auto source = makeWithPresets();
    makeBusy (*source);
    const auto good = blobOf (*source);

    // A fixed seed makes every run feed the same bytes.
    juce::Random random (42);
    auto p = makeWithPresets();
    // p is expected to reject every random blob, so after each attempt it must still equal its
    // untouched default state.
    const auto untouched = blobOf (*p);

    for (int round = 0; round < 400; ++round)
    {
        // Random sizes from 0 to 299 bytes.
        juce::MemoryBlock bytes ((size_t) random.nextInt (300));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        // Only blobs of at least 8 bytes get the magic number, so a complete header fits.
        if (round % 2 == 0 && bytes.getSize() >= 8)
            bytes.copyFrom (good.getData(), 0, 4); // the right magic number, so the length and text are read
        p->setStateInformation (bytes.getData(), (int) bytes.getSize());
        ASSERT_EQ (blobOf (*p), untouched) << "random round " << round;
    }

    for (int round = 0; round < 400; ++round)
    {
        auto mutated = good;
        auto* data = static_cast<char*> (mutated.getData());
        // Changes one to four bytes, only between the 8-byte header and the final null byte, so
        // the wrapper stays readable and only the XML varies.
        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            data[8 + random.nextInt ((int) mutated.getSize() - 9)] = (char) random.nextInt (256);

        // A fresh target each round, since a mutated blob may be accepted and change the state.
        auto target = makeWithPresets();
        target->setStateInformation (mutated.getData(), (int) mutated.getSize());

        // A mutation may be a valid different state; it must never be an unusable one.
        for (auto* parameter : target->getParameters())
        {
            const float v = parameter->getValue();
            // getValue is the normalised value, so anything outside [0, 1] or not finite means a
            // stored value got through unchecked.
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "mutated round " << round;
        }
        for (const float v : target->getOtherSlot().values)
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "mutated round " << round;
        ASSERT_GE (target->getCurrentProgram(), 0);
        ASSERT_LT (target->getCurrentProgram(), target->getNumPrograms());
    }
}

TEST (Compare, EachSlotKeepsItsOwnSettingsButBypassStays)
{
    auto p = makeWithPresets();
    turn (*p, "threshold", 0.3f);
    turn (*p, "quality", 1.0f);
    // Bypass is set in A before the switch, to show that neither slot carries it.
    turn (*p, orvane::hw::bypassId, 1.0f);
    const auto a = p->getUndoHistory().capture();

    p->selectCompareSlot (Processor::B); // the first switch duplicates A
    // Right after the first switch, B equals A, bypass included.
    EXPECT_EQ (p->getUndoHistory().capture(), a);
    turn (*p, "threshold", 0.8f);
    p->setCurrentProgram (1);
    turn (*p, orvane::hw::bypassId, 0.0f);
    EXPECT_EQ (p->getOtherSlot(), a); // a change in B does not touch A

    p->selectCompareSlot (Processor::A);
    auto back = p->getUndoHistory().capture();
    EXPECT_EQ (valueOf (*p, orvane::hw::bypassId), 0.0f); // bypass is not part of compare
    // Putting A's bypass value of 1.0 back into the capture shows that every other value came back
    // from A unchanged.
    back.values[(size_t) p->parameter (orvane::hw::bypassId)->getParameterIndex()] = 1.0f;
    EXPECT_EQ (back, a);
    // Each slot keeps its own program. A still shows the initial program's name, and B shows
    // program 1 without the "Drums / " part that getProgramName returns.
    EXPECT_EQ (p->presetDisplayName(), "Init");

    p->selectCompareSlot (Processor::B);
    EXPECT_EQ (p->presetDisplayName(), "Room Crush");
}

TEST (Compare, EachSlotKeepsItsOwnUndoHistory)
{
    auto p = makeWithPresets();
    turn (*p, "threshold", 0.3f);
    p->selectCompareSlot (Processor::B);
    // B starts with an empty undo history even though it copied A, which had an edit.
    EXPECT_FALSE (p->getUndoHistory().canUndo());
    turn (*p, "mix", 0.5f);

    p->selectCompareSlot (Processor::A);
    // Undo in A reaches the threshold edit made before the switch; B's mix edit is not in A's
    // history.
    p->getUndoHistory().undo();
    EXPECT_EQ (valueOf (*p, "threshold"), p->parameter ("threshold")->getDefaultValue());

    p->selectCompareSlot (Processor::B);
    p->getUndoHistory().undo();
    // B's undo removes only its own mix edit, going back to the 1.0 it inherited, and keeps the
    // 0.3 threshold copied from A.
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (*p, "threshold"), 0.3f);
}

TEST (Compare, CopyAToBCanBeUndoneInB)
{
    auto p = makeWithPresets();
    p->selectCompareSlot (Processor::B);
    turn (*p, "mix", 0.5f);
    p->selectCompareSlot (Processor::A);
    turn (*p, "mix", 0.2f);

    // Called while A is active, the copy overwrites the stored B with A's mix of 0.2.
    p->copyAToB();
    p->selectCompareSlot (Processor::B);
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 0.2f);
    // The copy is one step in B's history, so undoing it in B restores B's own 0.5.
    p->getUndoHistory().undo();
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 0.5f);

    // From B the copy pulls A into the live settings, keeping bypass and as one undoable step.
    turn (*p, orvane::hw::bypassId, 1.0f);
    p->copyAToB();
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 0.2f);
    // Bypass keeps the 1.0 set in B just before the copy.
    EXPECT_EQ (valueOf (*p, orvane::hw::bypassId), 1.0f);
    p->getUndoHistory().undo();
    EXPECT_FLOAT_EQ (valueOf (*p, "mix"), 0.5f);
}

TEST (Programs, OrderStepsAndNames)
{
    auto p = makeWithPresets();
    // Stepping follows this order, not the program numbers.
    EXPECT_EQ (p->getProgramOrder(), (std::vector<int>{0, 2, 1, 4, 3}));
    EXPECT_EQ (p->getNumPrograms(), 5);
    EXPECT_EQ (p->getProgramName (1), "Drums / Room Crush");
    // An index beyond the 5 programs gives "Init".
    EXPECT_EQ (p->getProgramName (7), "Init");

    struct Step
    {
        int delta;
        int program;
        const char* shown;
    };
    // Walks the order {0, 2, 1, 4, 3} from position 0. +1 gives program 2, +1 gives program 1, +2
    // reaches position 4 (program 3), and +1 wraps to program 0. −1 wraps back to program 3, and
    // −8 from position 4 lands on position 1 (4 − 8 = −4, which is 1 modulo 5), program 2.
    for (const auto& step : {Step{1, 2, "Gentle"}, Step{1, 1, "Room Crush"}, Step{2, 3, "Lead"}, Step{1, 0, "Init"},
                             Step{-1, 3, "Lead"}, Step{-8, 2, "Gentle"}})
    {
        p->stepPreset (step.delta);
        EXPECT_EQ (p->getCurrentProgram(), step.program) << step.delta;
        EXPECT_EQ (p->presetDisplayName(), step.shown);
    }
    // Program 2 ("Gentle") sets compression to 1.5 in its own units, so stepping also loads the
    // preset's values.
    EXPECT_FLOAT_EQ (p->parameter ("compression")->convertFrom0to1 (valueOf (*p, "compression")), 1.5f);

    // After a user preset, stepping starts again from either end of the order.
    p->setUserPresetName ("Mine");
    // A user preset has no position in the order: −1 goes to the last entry (program 3), and after
    // naming a user preset again, +1 goes to the first (program 0).
    p->stepPreset (-1);
    EXPECT_EQ (p->getCurrentProgram(), 3);
    p->setUserPresetName ("Mine");
    p->stepPreset (1);
    EXPECT_EQ (p->getCurrentProgram(), 0);

    turn (*p, "mix", 0.1f);
    p->setCurrentProgram (1);
    // Resetting sets every parameter to its default as one undo step; undoing it brings back the
    // program 1 name as well.
    p->resetToDefaults();
    for (auto* parameter : p->getParameters())
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue());
    p->getUndoHistory().undo();
    EXPECT_EQ (p->presetDisplayName(), "Room Crush");
}

TEST (Programs, APresetElementFromAnotherUnitChangesNothing)
{
    auto p = makeWithPresets();
    turn (*p, "mix", 0.1f);
    const auto before = blobOf (*p);

    juce::XmlElement other ("OtherUnit");
    other.createNewChildElement ("PARAM")->setAttribute ("id", "mix");
    // A root tag other than the unit's is refused with false, and the saved bytes stay the same.
    EXPECT_FALSE (p->loadUserPresetState (other, "Other"));
    EXPECT_EQ (blobOf (*p), before);
}

TEST (ViewState, AChangedPropertyTellsTheHostOnce)
{
    struct HostSpy final : juce::AudioProcessorListener
    {
        int stateChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Counts only notifications that report a non-parameter state change, which is how a
            // view property reaches the host.
            stateChanges += details.nonParameterStateChanged ? 1 : 0;
        }
    } host;

    auto p = makeWithPresets();
    p->addListener (&host);
    p->setViewProperty ("displayOpen", true);
    // Setting the same value again must not notify a second time.
    p->setViewProperty ("displayOpen", true);
    EXPECT_EQ (host.stateChanges, 1);
    p->setViewProperty ("displayOpen", false);
    EXPECT_EQ (host.stateChanges, 2);
    p->removeListener (&host);
}
