/*
 * Turns key-bar presses and popup-menu choices into processor, editor and dialog actions.
 * keyClicked either acts at once or builds a menu, which showMenuAt opens without blocking and
 * whose chosen id goes to chooseMainItem or chooseSettingsItem. Each family of items owns an id
 * range of its own, so the id alone says which preset, file or command was picked. For user
 * presets, buildMainMenu must run before chooseMainItem, because it refreshes the file list that
 * those ids index into.
 */
#include "client/hw/editor/HwEditorCommands.h"

#include "client/hw/editor/HwEditor.h"
#include "client/hw/processor/HwPresetFile.h"

#include <algorithm>

namespace orvane::hw
{

namespace
{

// Each submenu has an id range of its own, bounded, so no item can take another's id however many files the
// presets folder holds: presets past the menu's share are reached through "Load preset…".
constexpr int kFirstFactoryId = 1;
// Factory items take ids from 1 to 9999 (preset index plus one), user presets take 10000 to 10999,
// and commands start at 20001; the asserts keep these ranges from overlapping if a constant
// changes.
constexpr int kFirstUserPresetId = 10000;
// At most this many user files get an item each; any remaining files are counted in a single entry
// instead.
constexpr int kMenuUserPresets = 1000;
constexpr int kFirstCommandId = 20001;
// Used both by the command "Load preset…" and by the overflow entry in the User submenu, so either
// one opens the load chooser.
constexpr int kLoadPresetId = 20003;
static_assert (kFirstFactoryId + 9999 <= kFirstUserPresetId);
static_assert (kFirstUserPresetId + kMenuUserPresets <= kFirstCommandId);
// Acts through the item's own action; the settings menu's callback ignores it.
constexpr int kNoticesItemId = 5;

juce::String ellipsis()
{
    // Built from explicit UTF-8 bytes so that the character comes out the same whatever encoding
    // the compiler gives to string literals.
    return juce::String::fromUTF8 ("\xe2\x80\xa6");
}

} // namespace

EditorCommands::EditorCommands (Editor& editorToUse)
    : editor (editorToUse)
    , processor (editorToUse.getProcessor())
{
}

const ProductInfo& EditorCommands::product() const noexcept
{
    return processor.getSpec().product;
}

void EditorCommands::keyClicked (const juce::String& key)
{
    auto& undo = processor.getUndoHistory();

    // MENU adds the command items under the presets, while PRESET shows the presets only. The MIDI
    // menu reuses ids 2 and 3 from the settings menu, so its result goes through
    // chooseSettingsItem. A name that matches no branch does nothing apart from the repaint, and
    // HELP does nothing when the product has no manual.
    if (key == "MENU" || key == "PRESET")
        showMenuAt (buildMainMenu (key == "MENU"), editor.getMenuBar().keyArea (key),
                    [this] (int id) { chooseMainItem (id); });
    else if (key == "PREV")
        processor.stepPreset (-1);
    else if (key == "NEXT")
        processor.stepPreset (1);
    else if (key == "A")
        processor.selectCompareSlot (Processor::A);
    else if (key == "B")
        processor.selectCompareSlot (Processor::B);
    else if (key == "COPY")
        processor.copyAToB();
    else if (key == "UNDO")
        undo.undo();
    else if (key == "REDO")
        undo.redo();
    else if (key == "SAVE")
        editor.getDialogs().launchSaveChooser();
    else if (key == "MIDI")
        showMenuAt (buildMidiMenu(), editor.getMenuBar().keyArea (key), [this] (int id) { chooseSettingsItem (id); });
    else if (key == "VIEW")
        editor.setDisplayOpen (!editor.isDisplayOpen());
    else if (key == "SETTINGS")
        showMenuAt (buildSettingsMenu(), editor.getMenuBar().keyArea (key),
                    [this] (int id) { chooseSettingsItem (id); });
    else if (key == "HELP" && product().manualUrl.isNotEmpty())
        editor.openExternally (product().manualUrl);

    // Repainted after every key, so the bar shows whatever the key changed without waiting for the
    // refresh timer.
    editor.getMenuBar().repaint();
}

// Returns at once; the chosen id arrives later in onResult, with 0 when the menu is dismissed.
void EditorCommands::showMenuAt (const juce::PopupMenu& menu, juce::Rectangle<float> barArea,
                                 std::function<void (int)> onResult)
{
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (&editor.getMenuBar())
                       .withStandardItemHeight (juce::roundToInt (28.0f * editor.getLookAndFeel().scale));
    // With an empty bar area, the menu is placed by the menu bar component alone.
    if (barArea.getWidth() > 0.0f && barArea.getHeight() > 0.0f)
        options = options.withTargetScreenArea (
            editor.getMenuBar().localAreaToGlobal (barArea.getSmallestIntegerContainer()));

    // A copy, because the look-and-feel can only be set on a mutable menu and the caller's menu is
    // const.
    auto shown = menu;
    shown.setLookAndFeel (&editor.getLookAndFeel());
    shown.showMenuAsync (options,
                         [weak = juce::WeakReference<Editor> (&editor), onResult = std::move (onResult)] (int result)
                         {
                             // The editor may close before the user picks an item; the weak
                             // reference turns such a late result into a no-op.
                             if (weak.get() != nullptr && onResult)
                                 onResult (result);
                         });
}

// Built from scratch on every call. It also refreshes userPresetFiles, which chooseMainItem later
// reads to turn an id back into a file.
juce::PopupMenu EditorCommands::buildMainMenu (bool withCommands)
{
    juce::PopupMenu menu;
    const auto& presets = processor.getSpec().presets;
    const auto noUserPreset = processor.getUserPresetName().isEmpty();

    juce::StringArray categories;
    std::vector<juce::PopupMenu> categoryMenus;
    for (const auto i : processor.getProgramOrder())
    {
        // Skips program-order entries that lie outside the preset list, and any index whose id
        // would reach the user range: index 9999 would give id 10000.
        if (i < 0 || i >= (int) presets.size() || kFirstFactoryId + i >= kFirstUserPresetId)
            continue;
        const auto& name = presets[(size_t) i].name;
        // A factory preset is ticked only while no user preset is loaded, so that only one preset
        // is shown as current.
        const auto ticked = noUserPreset && processor.getCurrentProgram() == i;
        // A name such as "Bass / Deep" goes into a "Bass" submenu as "Deep". Categories keep the
        // order in which they first appear and follow all the plain names.
        if (name.contains (" / "))
        {
            const auto category = name.upToFirstOccurrenceOf (" / ", false, false);
            auto index = categories.indexOf (category);
            if (index < 0)
            {
                categories.add (category);
                categoryMenus.emplace_back();
                index = categories.size() - 1;
            }
            categoryMenus[(size_t) index].addItem (i + 1, name.fromFirstOccurrenceOf (" / ", false, false), true,
                                                   ticked);
        }
        else
        {
            menu.addItem (i + 1, name, true, ticked);
        }
    }

    if (!categories.isEmpty())
    {
        menu.addSeparator();
        for (int c = 0; c < categories.size(); ++c)
            menu.addSubMenu (categories[c], categoryMenus[(size_t) c]);
    }

    userPresetFiles.clear();
    const auto folder = PresetFile::defaultFolder (product());
    if (folder.isDirectory())
    {
        userPresetFiles = folder.findChildFiles (juce::File::findFiles, false, "*" + product().presetExtension);
        // A natural, case-insensitive order puts "Pad 2" before "Pad 10". Position k in this order
        // becomes id 10000 + k.
        std::sort (userPresetFiles.begin(), userPresetFiles.end(),
                   [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
    }

    juce::PopupMenu user;
    const auto current = processor.getUserPresetName();
    for (int k = 0; k < std::min (userPresetFiles.size(), kMenuUserPresets); ++k)
    {
        const auto text = userPresetFiles[k].getFileNameWithoutExtension();
        user.addItem (kFirstUserPresetId + k, text, true, text == current);
    }
    // With 1203 files, the first 1000 get items and one further entry reads "203 more: Load
    // preset…".
    if (userPresetFiles.size() > kMenuUserPresets)
    {
        user.addSeparator();
        user.addItem (kLoadPresetId, juce::String (userPresetFiles.size() - kMenuUserPresets) + " more: Load preset" +
                                         ellipsis());
    }
    // A disabled placeholder with id -1, which chooseMainItem ignores.
    if (userPresetFiles.isEmpty())
        user.addItem (-1, "No saved presets yet", false);
    menu.addSeparator();
    menu.addSubMenu ("User", user);

    if (withCommands)
    {
        const auto& learn = processor.getMidiLearn();
        menu.addSeparator();
        menu.addItem (kFirstCommandId, "Reset to default");
        menu.addItem (20002, "Save preset" + ellipsis());
        menu.addItem (20003, "Load preset" + ellipsis());
        menu.addItem (20004, "Open presets folder");
        menu.addSeparator();
        menu.addItem (20005, "MIDI Learn", true, learn.isLearnMode());
        menu.addItem (20006, "Clear all MIDI mappings", !learn.getMappings().empty());
        menu.addSeparator();
        menu.addItem (20007, "Check for updates" + ellipsis());
        menu.addItem (20008, "Manual", product().manualUrl.isNotEmpty());
    }
    return menu;
}

// Decodes the id by its range; 0 (the menu was dismissed) and negative placeholder ids do nothing.
void EditorCommands::chooseMainItem (int id)
{
    if (id < 1)
        return;

    auto& learn = processor.getMidiLearn();
    if (id < kFirstUserPresetId)
    {
        // Factory ids are the index plus one, so id 5 selects program 4.
        processor.setCurrentProgram (id - kFirstFactoryId);
    }
    else if (id < kFirstUserPresetId + kMenuUserPresets)
    {
        const auto index = id - kFirstUserPresetId;
        // Guards against an index that lies past the end of the list kept from the last build.
        if (index >= 0 && index < userPresetFiles.size())
            editor.getDialogs().loadPresetFile (userPresetFiles[index]);
    }
    else if (id == kFirstCommandId)
        processor.resetToDefaults();
    else if (id == 20002)
        editor.getDialogs().launchSaveChooser();
    else if (id == kLoadPresetId)
        editor.getDialogs().launchLoadChooser();
    else if (id == 20004)
        editor.openExternally (PresetFile::ensureDefaultFolder (product()).getFullPathName());
    else if (id == 20005)
        learn.setLearnMode (!learn.isLearnMode());
    else if (id == 20006)
        learn.clearAllMappings();
    else if (id == 20007)
        editor.getUpdates().checkNow();
    else if (id == 20008 && product().manualUrl.isNotEmpty())
        editor.openExternally (product().manualUrl);

    // Every choice repaints the views, since presets, compare and MIDI-learn state all show on
    // them.
    editor.repaintViews();
}

juce::PopupMenu EditorCommands::buildMidiMenu()
{
    const auto& learn = processor.getMidiLearn();
    juce::PopupMenu menu;
    menu.addItem (3, "MIDI Learn", true, learn.isLearnMode());
    menu.addItem (-1, "Or right-click any control", false);
    menu.addSeparator();
    menu.addItem (2, "Clear all MIDI mappings", !learn.getMappings().empty());
    return menu;
}

juce::PopupMenu EditorCommands::buildSettingsMenu()
{
    const auto& learn = processor.getMidiLearn();
    juce::PopupMenu menu;

    juce::PopupMenu sizes;
    // The current scale ticks a size if it is within 0.01 of it, so a scale of 1.249 still ticks
    // "125 %"; if no size is that close, none is ticked.
    const auto current = (double) editor.getContentScale();
    // Each item's id is 100 plus its percent, so 125 % is id 225; chooseSettingsItem decodes it
    // back.
    for (const auto percent : {75, 100, 125, 150, 200})
        sizes.addItem (100 + percent, juce::String (percent) + " %", true,
                       std::abs (current - percent / 100.0) <= 0.01);
    menu.addSubMenu ("Window size", sizes);
    // Enabled only when the display unit has content to show.
    menu.addItem (4, "Show displays and advanced", editor.getDisplayUnit().hasContent(), editor.isDisplayOpen());
    menu.addSeparator();
    menu.addSectionHeader ("MIDI");
    menu.addItem (3, "MIDI Learn", true, learn.isLearnMode());
    menu.addItem (2, "Clear all MIDI mappings", !learn.getMappings().empty());
    menu.addSeparator();
    // Id 5 belongs to the notices item, which acts through its own action; chooseSettingsItem has
    // no branch for it.
    orvanenotices::addMenuItem (menu, editor.getNotices(), kNoticesItemId);
    menu.addSeparator();
    menu.addItem (1, "About " + product().model + ellipsis());
    menu.addItem (-1, "Version " + product().version, false);
    return menu;
}

// Handles both the settings menu and the MIDI menu, since they share ids. Ids of 0 and below come
// from a dismissed menu or a disabled item.
void EditorCommands::chooseSettingsItem (int id)
{
    if (id <= 0)
        return;

    auto& learn = processor.getMidiLearn();
    if (id == 3 || id == 2)
    {
        if (id == 3)
            learn.setLearnMode (!learn.isLearnMode());
        else
            learn.clearAllMappings();
        editor.repaintViews();
    }
    else if (id == 1)
        editor.getDialogs().showAbout();
    else if (id == 4)
        editor.setDisplayOpen (!editor.isDisplayOpen());
    else if (id >= 101 && id <= 300)
    {
        // Id 225 gives a scale of 1.25; the accepted range of 101 to 300 covers scales from 0.01
        // to 2.0.
        editor.chooseScale ((id - 100) / 100.0);
    }
}

} // namespace orvane::hw
