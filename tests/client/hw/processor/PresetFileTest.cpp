/*
 * Tests preset files: naming rules, the save-then-load round trip, the message for each refused
 * file, and a fuzz pass over PresetFile::check. Each test works in a fresh folder that SetUp
 * creates and TearDown deletes. Files come from write or PresetFile::save, and parameters are
 * changed through turn as an editor gesture would change them. A refused load must leave the state
 * blob byte-for-byte unchanged. A successful load must be one undo step that leaves bypass, MIDI
 * mappings, compare slot and view properties as they were.
 */
#include "client/hw/processor/HwPresetFile.h"
#include "client/hw/processor/HwProcessor.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>

namespace
{
using orvane::hw::PresetFile;
using orvane::hw::Processor;

struct PresetFileTest : ::testing::Test
{
    // The temporary file only supplies a unique path; SetUp creates a folder at that path.
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    Processor processor{dided::makeUnit()};
    const orvane::hw::ProductInfo& info = processor.getSpec().product;

    // Asserting here stops the test when the folder cannot be made, so no test runs against a
    // missing folder.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // The file is written as 8-bit text with no header bytes, and null line endings keep the
    // newlines as given, so byte counts match the strings.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (text, false, false, nullptr);
        return file;
    }

    // The change is wrapped in a begin/end gesture around setValueNotifyingHost, as an editor
    // makes it.
    void turn (const juce::String& id, float normalised)
    {
        auto* parameter = processor.parameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }

    // Converts the normalised value back to the parameter's own range, e.g. threshold in the units
    // a preset stores, such as -40.
    float realValue (const juce::String& id)
    {
        auto* parameter = processor.parameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }
};

// Builds preset text around the given PARAM children; the root attributes default to format 1, and
// passing an empty string drops the format entirely.
juce::String presetText (const juce::String& params, const juce::String& rootAttributes = "presetFormat=\"1\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DiDed program=\"0\" product=\"DiDed\" "
           "productName=\"ZQ-T42\" " +
           rootAttributes + ">\n" + params + "\n</DiDed>\n";
}
} // namespace

// Per the cases, an extension is replaced (".txt", even ".5"), but the preset extension is kept in
// any case. A suffix with a space or of 16 characters counts as part of the name, and a trailing
// dot is kept with the extension appended after it.
TEST_F (PresetFileTest, FileNames)
{
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    for (const auto& c :
         {Case{"Vocal", "Vocal.hwvcapreset"}, Case{"Vocal.txt", "Vocal.hwvcapreset"},
          Case{"Vocal.HWVCAPRESET", "Vocal.HWVCAPRESET"}, Case{"Mix 1.5", "Mix 1.hwvcapreset"},
          Case{"Take.final version", "Take.final version.hwvcapreset"}, Case{"Vocal.", "Vocal..hwvcapreset"},
          Case{"Bass.abcdefghijklmnop", "Bass.abcdefghijklmnop.hwvcapreset"},
          Case{"Bass.abcdefghijklmno", "Bass.hwvcapreset"}})
        EXPECT_EQ (PresetFile::withExtension (info, folder.getChildFile (c.chosen)), folder.getChildFile (c.written))
            << c.chosen;
    // An empty file stays empty rather than becoming a bare extension.
    EXPECT_EQ (PresetFile::withExtension (info, {}), juce::File());

    struct Suggestion
    {
        const char* displayName;
        const char* fileName;
    };
    // Suggestions keep only the text after the last " / ", trim it, drop characters such as ':'
    // and '?', and fall back to "My preset" when blank.
    for (const auto& s : {Suggestion{"Drums / Room Crush", "Room Crush"}, Suggestion{"   ", "My preset"},
                          Suggestion{"A / B / Lead ", "Lead"}, Suggestion{"Vocal: take 2?", "Vocal take 2"},
                          Suggestion{"Plain", "Plain"}})
        EXPECT_EQ (PresetFile::suggestedFileName (s.displayName), s.fileName) << s.displayName;

    EXPECT_TRUE (PresetFile::defaultFolder (info).getFullPathName().endsWith ("/Orvane/ZQ-T42/Presets"));
}

// Saving to a .txt name in folders that do not exist creates the folders, switches the extension
// and sets the display name, without adding undo entries.
TEST_F (PresetFileTest, SaveThenLoadRoundTripsTheSettingsAsOneUndoableStep)
{
    turn ("threshold", 0.25f);
    turn ("quality", 1.0f);
    const auto saved = processor.getUndoHistory().capture().values;
    const auto undoEntries = processor.getUndoHistory().getStacks().undo.size();

    const auto outcome = PresetFile::save (processor, folder.getChildFile ("new/deeper/Vocal.txt"));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_EQ (outcome.file, folder.getChildFile ("new/deeper/Vocal.hwvcapreset"));
    EXPECT_EQ (processor.presetDisplayName(), "Vocal");
    EXPECT_EQ (processor.getUndoHistory().getStacks().undo.size(), undoEntries);

    const auto xml = juce::parseXML (outcome.file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Vocal");
    EXPECT_EQ (xml->getIntAttribute ("presetFormat"), 1);
    // Mappings, compare slots and view state never go into the file.
    EXPECT_EQ (xml->getChildByName ("MIDI_MAPPINGS"), nullptr);
    EXPECT_EQ (xml->getChildByName ("COMPARE"), nullptr);
    EXPECT_EQ (xml->getChildByName ("HW_VIEW"), nullptr);

    // Renamed on disk, the file loads under its new name.
    const auto renamed = outcome.file.getSiblingFile ("Lead.hwvcapreset");
    ASSERT_TRUE (outcome.file.moveFileTo (renamed));

    // Before loading, the state is changed in ways the load must keep: a learned mapping for mix,
    // compare slot B, a view property and bypass on.
    processor.resetToDefaults();
    processor.getMidiLearn().armFor ("mix");
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 9, 0), 0);
    processor.getMidiLearn().processMidi (midi);
    processor.getMidiLearn().timerCallback();
    processor.selectCompareSlot (Processor::B);
    processor.setViewProperty ("meter", 2);
    turn (orvane::hw::bypassId, 1.0f);
    const auto aside = processor.getTree().state.getChildWithName ("MIDI_MAPPINGS").createCopy();

    const auto loaded = PresetFile::load (processor, renamed);
    ASSERT_TRUE (loaded.ok) << loaded.message;
    // The display name comes from the renamed file, not the presetName attribute written inside
    // it.
    EXPECT_EQ (processor.presetDisplayName(), "Lead");
    auto now = processor.getUndoHistory().capture().values;
    const auto bypassIndex = (size_t) processor.getBypassParameter()->getParameterIndex();
    EXPECT_EQ (now[bypassIndex], 1.0f); // loading never changes bypass
    // Bypass is excluded from the comparison; every other value must match what was captured
    // before saving.
    now[bypassIndex] = saved[bypassIndex];
    EXPECT_EQ (now, saved);
    EXPECT_EQ ((int) processor.getViewProperty ("meter", 0), 2);
    EXPECT_TRUE (processor.getTree().state.getChildWithName ("MIDI_MAPPINGS").isEquivalentTo (aside));
    EXPECT_EQ (aside.getNumChildren(), 1);
    EXPECT_EQ (processor.getCompareSlot(), Processor::B);

    // One undo takes the whole load back to the reset values, e.g. quality 0, while bypass stays
    // on.
    processor.getUndoHistory().undo();
    EXPECT_EQ (processor.parameter ("quality")->getValue(), 0.0f);
    EXPECT_EQ (processor.getBypassParameter()->getValue(), 1.0f);
}

// Mix and outputGain are moved first, so the test shows they return to their defaults rather than
// keeping those values.
TEST_F (PresetFileTest, AFileWithOneSettingResetsTheOthers)
{
    turn ("mix", 0.3f);
    turn ("outputGain", 0.9f);
    const auto file = write ("Only threshold.hwvcapreset", presetText ("<PARAM id=\"threshold\" value=\"-40\"/>"));

    const auto outcome = PresetFile::load (processor, file);
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_FLOAT_EQ (realValue ("threshold"), -40.0f);
    for (const auto* id : {"compression", "outputGain", "mix", "scHighpass", "quality"})
        EXPECT_EQ (processor.parameter (id)->getValue(), processor.parameter (id)->getDefaultValue()) << id;
}

TEST_F (PresetFileTest, SaveFailuresLeaveTheTargetAlone)
{
    // A file sitting where the folder should be makes folder creation fail, and the message names
    // that path.
    const auto blocker = write ("blocker", "a file where a folder should be");
    auto outcome = PresetFile::save (processor, blocker.getChildFile ("Vocal"));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "The folder " + blocker.getFullPathName() + " could not be created.");

    // A target that cannot be replaced (here a folder with something in it) is kept, and nothing half-written stays.
    const auto target = folder.getChildFile ("Busy.hwvcapreset");
    // The target is a non-empty folder, so it cannot be replaced by a file.
    ASSERT_TRUE (target.getChildFile ("inside").create());
    outcome = PresetFile::save (processor, target);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "The preset could not be written to " + target.getFullPathName() +
                                    ". Check that the folder is not read-only.");
    EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
    // Counts files only, not recursively, so the Busy folder and its contents are not counted;
    // nothing half-written may stay beside the blocker.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1); // only the blocker
    // The user preset name is not set by a failed save.
    EXPECT_EQ (processor.getUserPresetName(), "");

    EXPECT_EQ (PresetFile::save (processor, {}).message, "No file was chosen.");
}

TEST_F (PresetFileTest, RefusedFilesGiveTheirMessageAndChangeNothing)
{
    const juce::String threshold ("<PARAM id=\"threshold\" value=\"-40\"/>");
    const auto good = presetText (threshold);

    struct Case
    {
        const char* name;
        juce::String text;
        const char* message;
    };
    // Big is padded with spaces to exactly 1048577 bytes, one byte past 1 MiB. Text after the root
    // element counts as damage even after a comment. The product message uses productName when
    // present, otherwise the product id. A missing or higher format reads as a newer version.
    // 1e400 overflows to infinity, and "nan" is refused even for an unknown id. A PARAM without an
    // id, or with only bypass, gives no settings.
    const std::vector<Case> cases{
        {"A.txt", good, "\"A.txt\" is not a ZQ-T42 preset. ZQ-T42 presets end in .hwvcapreset."},
        {"Empty.hwvcapreset", "", "\"Empty.hwvcapreset\" is empty, so it was not loaded."},
        {"Big.hwvcapreset", good + juce::String::repeatedString (" ", 1048577 - (int) good.getNumBytesAsUTF8()),
         "\"Big.hwvcapreset\" is too large to be a preset, so it was not loaded."},
        {"Cut.hwvcapreset", good.upToLastOccurrenceOf ("</DiDed>", false, false),
         "\"Cut.hwvcapreset\" is damaged or incomplete, so it was not loaded."},
        {"Cut in a tag.hwvcapreset", good.upToFirstOccurrenceOf ("value=", false, false),
         "\"Cut in a tag.hwvcapreset\" is damaged or incomplete, so it was not loaded."},
        {"Trailing.hwvcapreset", good + "<!-- a comment may follow --> but no text",
         "\"Trailing.hwvcapreset\" is damaged or incomplete, so it was not loaded."},
        {"Not XML.hwvcapreset", "threshold = -40",
         "\"Not XML.hwvcapreset\" is damaged or incomplete, so it was not loaded."},
        {"Other.hwvcapreset",
         good.replace ("product=\"DiDed\" productName=\"ZQ-T42\"", "product=\"Fx9\" productName=\"FX-9 Gate\""),
         "\"Other.hwvcapreset\" is a preset for FX-9 Gate, so it was not loaded."},
        {"Other id.hwvcapreset", good.replace ("product=\"DiDed\" productName=\"ZQ-T42\"", "product=\"Fx9\""),
         "\"Other id.hwvcapreset\" is a preset for Fx9, so it was not loaded."},
        {"Wrong root.hwvcapreset", good.replace ("DiDed program", "Preset program").replace ("</DiDed>", "</Preset>"),
         "\"Wrong root.hwvcapreset\" is not a ZQ-T42 preset, so it was not loaded."},
        {"No product.hwvcapreset", good.replace ("product=\"DiDed\" productName=\"ZQ-T42\"", ""),
         "\"No product.hwvcapreset\" is not a ZQ-T42 preset, so it was not loaded."},
        {"No format.hwvcapreset", presetText (threshold, ""),
         "\"No format.hwvcapreset\" was saved by a newer version of ZQ-T42, so it was not loaded."},
        {"Format 2.hwvcapreset", presetText (threshold, "presetFormat=\"2\""),
         "\"Format 2.hwvcapreset\" was saved by a newer version of ZQ-T42, so it was not loaded."},
        {"Infinite.hwvcapreset", presetText (threshold + "<PARAM id=\"mix\" value=\"1e400\"/>"),
         "\"Infinite.hwvcapreset\" has a setting that is not a number, so it was not loaded."},
        {"Nan.hwvcapreset", presetText (threshold + "<PARAM id=\"nothing\" value=\"nan\"/>"),
         "\"Nan.hwvcapreset\" has a setting that is not a number, so it was not loaded."},
        {"Blank.hwvcapreset", presetText (threshold + "<PARAM id=\"mix\" value=\" \"/>"),
         "\"Blank.hwvcapreset\" has a setting that is not a number, so it was not loaded."},
        {"No settings.hwvcapreset", presetText ("<PARAM value=\"1\"/>"),
         "\"No settings.hwvcapreset\" has no ZQ-T42 settings in it, so it was not loaded."},
        {"Only bypass.hwvcapreset", presetText ("<PARAM id=\"bypass\" value=\"1\"/>"),
         "\"Only bypass.hwvcapreset\" has no ZQ-T42 settings in it, so it was not loaded."},
    };

    for (const auto& c : cases)
    {
        const auto file = write (c.name, c.text);
        // Mix is moved before each case so the state is not at its defaults, which makes an
        // unwanted reset show up in the blob comparison.
        turn ("mix", 0.5f);
        juce::MemoryBlock before;
        processor.getStateInformation (before);

        const auto outcome = PresetFile::load (processor, file);
        EXPECT_FALSE (outcome.ok) << c.name;
        EXPECT_EQ (outcome.message, c.message);
        // Even a refused outcome reports the file it was given.
        EXPECT_EQ (outcome.file, file);

        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (after, before) << c.name;
        // Deleting the file keeps each case's file out of the next one.
        file.deleteFile();
    }

    EXPECT_EQ (PresetFile::load (processor, folder.getChildFile ("Gone.hwvcapreset")).message,
               "\"Gone.hwvcapreset\" could not be found.");

    // What still loads: trailing white space and comments, other attributes and children, an upper-case extension.
    for (const auto& text :
         {good + "\n\n  \t", good + "\n<!-- kept by hand -->\n", presetText (threshold + "<EXTRA a=\"b\"/>", "presetFormat=\"1\" x=\"y\"")})
    {
        const auto file = write ("Fine.HWVCAPRESET", text);
        const auto outcome = PresetFile::load (processor, file);
        EXPECT_TRUE (outcome.ok) << outcome.message;
    }
}

TEST_F (PresetFileTest, RandomAndMutatedFilesNeverCrashTheCheck)
{
    turn ("threshold", 0.4f);
    const auto saved = PresetFile::save (processor, folder.getChildFile ("Seed"));
    ASSERT_TRUE (saved.ok);
    juce::MemoryBlock seed;
    ASSERT_TRUE (saved.file.loadFileAsData (seed));

    // A fixed seed makes the 600 rounds repeatable.
    juce::Random random (7);
    const auto file = folder.getChildFile ("Fuzz.hwvcapreset");
    for (int round = 0; round < 600; ++round)
    {
        juce::MemoryBlock bytes;
        // Every third round is random bytes of 0 to 399 length. The other rounds overwrite 1 to 4
        // bytes of a real saved preset, and rounds where round % 3 is 2 also cut it to a random
        // shorter length.
        if (round % 3 == 0)
        {
            bytes.setSize ((size_t) random.nextInt (400));
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        }
        else
        {
            bytes = seed;
            auto* data = static_cast<char*> (bytes.getData());
            for (int flips = 1 + random.nextInt (4); --flips >= 0;)
                data[random.nextInt ((int) bytes.getSize())] = (char) random.nextInt (256);
            if (round % 3 == 2)
                bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize()));
        }
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        std::unique_ptr<juce::XmlElement> holder;
        const auto outcome = PresetFile::check (info, "DiDed", file, &holder);
        // The check must be consistent: it passes exactly when it hands back parsed XML and gives
        // no message.
        ASSERT_EQ (outcome.ok, holder != nullptr);
        ASSERT_EQ (outcome.ok, outcome.message.isEmpty());
        if (outcome.ok)
        {
            // A file that passes the check may still fail to load, but only for having no settings
            // (e.g. a damaged id); loading must leave every parameter finite.
            const auto loaded = PresetFile::load (processor, file);
            ASSERT_TRUE (loaded.ok || loaded.message.endsWith ("settings in it, so it was not loaded."));
            for (auto* parameter : processor.getParameters())
                ASSERT_TRUE (std::isfinite (parameter->getValue()));
        }
    }
}
