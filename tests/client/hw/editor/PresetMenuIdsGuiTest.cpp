// The preset menu's item ids against a presets folder of any size: no user preset may take a command's id.
#include "client/hw/editor/HwEditor.h"
#include "client/hw/processor/HwPresetFile.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
struct ScopedHome
{
    ScopedHome()
    {
        old = juce::String (std::getenv ("HOME"));
        folder.getFile().createDirectory();
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        setenv ("HOME", old.toRawUTF8(), 1);
        folder.getFile().deleteRecursively();
    }
    juce::TemporaryFile folder;
    juce::String old;
};
} // namespace

TEST (EditorPresetMenu, TwentyThousandUserPresetsNeverTakeACommandsId)
{
    ScopedHome home;
    auto processor = zqtest::makeProcessor();
    processor->prepareToPlay (48000.0, 256);

    // A mapping that a command id in the wrong place would clear.
    auto& learn = processor->getMidiLearn();
    learn.armFor ("mix");
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    learn.processMidi (midi);
    learn.timerCallback();
    ASSERT_EQ (learn.getMappings().size(), 1u);

    orvane::hw::Editor editor (*processor);

    const auto folder = orvane::hw::PresetFile::ensureDefaultFolder (processor->getSpec().product);
    zqtest::turn (*processor, "threshold", 0.25f);
    ASSERT_TRUE (orvane::hw::PresetFile::save (*processor, folder.getChildFile ("P 1.hwvcapreset")).ok);
    const auto text = folder.getChildFile ("P 1.hwvcapreset").loadFileAsString();
    for (int i = 2; i <= 20000; ++i)
        ASSERT_TRUE (folder.getChildFile ("P " + juce::String (i) + ".hwvcapreset").replaceWithText (text));

    zqtest::turn (*processor, "threshold", 0.9f);

    for (const bool withCommands : {true, false})
    {
        std::set<int> ids;
        std::vector<juce::PopupMenu::Item> users;
        juce::String more;
        const auto menu = editor.getCommands().buildMainMenu (withCommands);
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID == 0 || item.isSeparator || item.subMenu != nullptr)
                continue;
            if (item.itemID >= 10000 && item.itemID < 20001)
                users.push_back (item);
            else if (item.text.contains ("more"))
            {
                more = item.text + "=" + juce::String (item.itemID); // the "Load preset…" command again
                continue;
            }
            EXPECT_TRUE (item.itemID == -1 || ids.insert (item.itemID).second) << "id " << item.itemID << " twice";
        }
        // The menu offers the first thousand in name order; the rest are one "Load preset…" away.
        ASSERT_EQ (users.size(), 1000u);
        EXPECT_EQ (users.front().text, "P 1");
        EXPECT_EQ (users.back().text, "P 1000");
        EXPECT_EQ (more, "19000 more: Load preset" + juce::String::fromUTF8 ("\xe2\x80\xa6") + "=20003");
        EXPECT_EQ (editor.getCommands().getUserPresetFiles().size(), 20000);
    }

    // The last listed preset loads; nothing else happens.
    editor.getCommands().chooseMainItem (10000 + 999);
    EXPECT_EQ (processor->getUserPresetName(), "P 1000");
    EXPECT_NEAR (processor->parameter ("threshold")->getValue(), 0.25f, 1.0e-4f);
    EXPECT_EQ (learn.getMappings().size(), 1u);

    // Ids between the presets' share and the commands do nothing.
    for (const int id : {10000 + 1000, 10000 + 10005, 20000})
    {
        editor.getCommands().chooseMainItem (id);
        EXPECT_EQ (processor->getUserPresetName(), "P 1000");
        EXPECT_EQ (learn.getMappings().size(), 1u) << id;
    }
}
