/*
 * GUI tests for the hardware-unit editor. Each test builds a Processor from the unit spec,
 * sometimes with its face JSON or preset list edited first, wraps it in an Editor, and drives it
 * through the command, dialog and face-host objects the editor exposes. The checks cover
 * panel-shape geometry, zoom and display toggling, the bar signature, shortcuts and menus, preset
 * files, tooltips, tick-time draining of the audio taps, and where tips appear. Asynchronous work
 * such as alert boxes, popup menus and resizes only happens while the JUCE message loop runs, so
 * the helpers pump it. ScopedHome points HOME at a scratch folder so user presets land outside the
 * real home.
 */
#include "client/hw/editor/HwEditor.h"
#include "client/hw/editor/HwShortcuts.h"
#include "client/hw/face/HwFaceGeometry.h"
#include "client/hw/processor/HwPresetFile.h"
#include "support/ProcessorFixture.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using orvane::hw::Editor;
using orvane::hw::EditorGeometry;
using orvane::hw::Processor;

namespace
{

// Runs the JUCE dispatch loop for ms milliseconds so queued callbacks, timers and modal boxes get
// processed; nothing runs between pumps.
void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until done() holds, for at most timeoutMs: a loaded machine may need longer than usual. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    // The deadline is fixed once up front, so the whole wait is bounded by timeoutMs however many
    // pump slices it takes.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // done() is checked before any pumping, so a condition that already holds returns true at once
    // without running the loop.
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Pumps in 10 ms slices so done() is checked again soon after the callback that satisfies
        // it.
        pump (10);
    }
    return true;
}

/** The shipped unit with its face layout changed: panel size, art size and brand zones. */
std::unique_ptr<Processor> processorWithPanel (juce::var panelMm, int artWidth, int artHeight, juce::var zones)
{
    // Edits only the face's controlsJson: it is parsed into a var tree, the root object is changed
    // in place, and the tree is serialised back before the Processor is built.
    auto spec = dided::makeUnit();
    auto json = juce::JSON::parse (spec.face.controlsJson);
    auto* root = json.getDynamicObject();
    // A void panelMm removes panel_mm altogether, which is the "standard" case below where the
    // unit spans the inner width at the art's aspect.
    if (panelMm.isVoid())
        root->removeProperty ("panel_mm");
    else
        root->setProperty ("panel_mm", panelMm);
    // The art size is written only when the JSON already has an image object; without one the
    // width and height are silently not applied.
    if (auto* image = root->getProperty ("image").getDynamicObject())
    {
        image->setProperty ("width", artWidth);
        image->setProperty ("height", artHeight);
    }
    // Replaces the brand zones wholesale, so the only zones the layout sees are the ones passed
    // in.
    root->setProperty ("brand_zones", zones);
    spec.face.controlsJson = juce::JSON::toString (json);
    // The edited spec is moved into the Processor, so every edit has to be finished before this
    // line.
    return std::make_unique<Processor> (std::move (spec));
}

/** The shipped unit with factory presets in categories, as a unit with a preset library has them. */
std::unique_ptr<Processor> processorWithPresets()
{
    auto spec = dided::makeUnit();
    // Program indices follow this order, 0 to 4. Names with " / " are grouped by the part before
    // the slash, so the main menu shows "Gentle" and "Firm" under Vocal and "Glue" under Drums,
    // while Init and Bass stay at the top.
    spec.presets = {{"Init", {}},
                    {"Vocal / Gentle", {{"threshold", -30.0f}}},
                    {"Drums / Glue", {{"threshold", -40.0f}}},
                    {"Vocal / Firm", {{"threshold", -45.0f}}},
                    {"Bass", {{"threshold", -20.0f}}}};
    return std::make_unique<Processor> (std::move (spec));
}

// One brand zone, 200 by 100 at y 10, whose left edge is x. With the 19-inch art 3200 px wide, a
// 17 mm ear spans 3200 × 17 / 482.6 ≈ 112.7 art pixels, so x 50 lies inside an ear and x 500 does
// not.
juce::var zoneAt (float x)
{
    auto zone = std::make_unique<juce::DynamicObject>();
    zone->setProperty ("id", "logo");
    zone->setProperty ("was", "logo");
    zone->setProperty ("rect", juce::Array<juce::var>{x, 10.0, 200.0, 100.0});
    return juce::Array<juce::var>{juce::var (zone.release())};
}

// A two-element var array, used as panel_mm's width and height in millimetres.
juce::var pair (double a, double b)
{
    return juce::Array<juce::var>{a, b};
}

// Compares each edge value within 0.02 px, enough slack for expected values written to two or
// three decimals.
void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 0.02f) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), 0.02f) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 0.02f) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 0.02f) << what;
}

/** Every item of a menu and its sub-menus, in order. */
std::vector<juce::PopupMenu::Item> itemsOf (const juce::PopupMenu& menu)
{
    // The recursive iterator walks into sub-menus, so IDs and texts nested under category or User
    // sub-menus show up in this flat list.
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        items.push_back (it.getItem());
    return items;
}

// Points HOME at a fresh temporary directory for the object's lifetime and sets the previous value
// back on destruction, so default preset folders and saved presets are created in scratch space.
struct ScopedHome
{
    ScopedHome()
    {
        old = juce::String (std::getenv ("HOME"));
        folder.getFile().createDirectory();
        // POSIX setenv with overwrite 1 replaces an existing HOME; the path must be built before
        // this call because the TemporaryFile only names a unique location.
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { setenv ("HOME", old.toRawUTF8(), 1); }
    juce::TemporaryFile folder;
    juce::String old;
};

} // namespace

// Each case changes the panel and art size and checks the shape, base width, ear crop, unit
// rectangle and tray visibility the editor derives from them.
TEST (Editor, ShapesAndGeometryFollowThePanel)
{
    // Expected numbers trace back to art size and panel size. Standard: 1200 − 2 × 24 = 1152 wide,
    // 1152 × 1276 / 3200 = 459.36 high. Compact: 222.2 mm × 3.6 = 799.92 wide, centred at (1200 −
    // 799.92) / 2 = 200.04, height from the art's aspect, 318.968. Slim: 132 px high, and the
    // cropped art 3200 − 2 × 113 = 2974 gives 132 × 2974 / 292 = 1344.41 wide, plus 48 of margin ≈
    // 1392.
    struct Case
    {
        const char* name;
        juce::var panelMm;
        int artWidth, artHeight;
        float leftZone;
        EditorGeometry::Shape shape;
        int baseWidth;
        juce::Rectangle<float> unit;
        bool tray;
        float crop;
    };
    const auto none = juce::var();
    const Case cases[] = {
        // No panel size: the unit spans the inner width at the art's aspect, no tray.
        {"standard",
         none,
         3200,
         1276,
         500.0f,
         EditorGeometry::standard,
         1200,
         {24.0f, 70.0f, 1152.0f, 459.36f},
         false,
         0.0f},
        // The shipped half-rack panel: at most 3.6 px/mm, centred, on a tray.
        {"compact",
         pair (222.2, 88.6),
         3200,
         1276,
         2109.8f,
         EditorGeometry::compact,
         1200,
         {200.04f, 84.0f, 799.92f, 318.968f},
         true,
         0.0f},
        // A 19-inch strip 44 mm high: drawn 132 px high with both 17 mm ears cropped...
        {"slim, cropped",
         pair (482.6, 44.0),
         3200,
         292,
         500.0f,
         EditorGeometry::slim,
         1392,
         {23.79f, 70.0f, 1344.41f, 132.0f},
         false,
         113.0f},
        // ...unless a brand zone reaches into an ear.
        {"slim, zone in the ear",
         pair (482.6, 44.0),
         3200,
         292,
         50.0f,
         EditorGeometry::slim,
         1495,
         {24.21f, 70.0f, 1446.58f, 132.0f},
         false,
         0.0f},
        // A portrait panel: fixed height, tray at the left margin while the displays are open.
        {"tall",
         pair (100.0, 200.0),
         1000,
         2000,
         300.0f,
         EditorGeometry::tall,
         1200,
         {44.0f, 110.0f, 278.0f, 556.0f},
         true,
         0.0f},
    };

    // A fresh processor and editor per case, so no geometry or view state carries over from the
    // previous panel.
    for (const auto& c : cases)
    {
        auto processor = processorWithPanel (c.panelMm, c.artWidth, c.artHeight, zoneAt (c.leftZone));
        Editor editor (*processor);
        EXPECT_EQ (editor.getGeometry().shape(), c.shape) << c.name;
        EXPECT_EQ (editor.getBaseWidth(), c.baseWidth) << c.name;
        EXPECT_FLOAT_EQ (editor.getGeometry().earCrop(), c.crop) << c.name;
        expectRect (editor.getGeometry().unitArea(), c.unit, c.name);
        EXPECT_EQ (editor.getTray().isVisible(), c.tray) << c.name;
        // The editor starts at its base width, meaning zoom is 100 % right after construction.
        EXPECT_EQ (editor.getWidth(), c.baseWidth) << c.name;

        // A tall panel's base height is 760 whether the displays are open or closed. Its tray
        // moves to the left margin (x 24) while displays are open and is centred, (1200 − 318) /
        // 2, while they are closed; the display pane sits to the right of the tray.
        if (c.shape == EditorGeometry::tall)
        {
            EXPECT_EQ (editor.getGeometry().baseHeightFor (true), 760);
            EXPECT_EQ (editor.getGeometry().baseHeightFor (false), 760);
            EXPECT_FLOAT_EQ (editor.getGeometry().trayArea().getX(),
                             editor.isDisplayOpen() ? 24.0f : (1200.0f - 318.0f) / 2.0f);
            EXPECT_GT (editor.getGeometry().displayArea().getX(), editor.getGeometry().trayArea().getRight());
        }
        // The compact tray wraps the unit with 14 px above and below: y 70 against the unit's 84,
        // and height 318.968 + 28 = 346.968.
        if (c.shape == EditorGeometry::compact)
        {
            expectRect (editor.getGeometry().trayArea(), {24.0f, 70.0f, 1152.0f, 346.968f}, c.name);
            EXPECT_EQ (editor.getBaseHeight(), editor.getGeometry().baseHeightFor (editor.isDisplayOpen()));
        }
        // Only the cropped slim case gets here: the face keeps its full art width but is shifted
        // left by the crop scaled to drawn pixels, −113 × 1344.41 / 2974 ≈ −51, so both ears fall
        // outside the unit's clip.
        if (c.crop > 0.0f)
        {
            // Both ears fall outside the clip that holds the face.
            const auto face = editor.getFaceplate().getBounds();
            EXPECT_EQ (face.getX(), juce::roundToInt (-113.0f * 1344.41f / 2974.0f));
            EXPECT_GT (face.getRight(), juce::roundToInt (c.unit.getWidth()));
        }
    }
}

// Showing or hiding the displays changes only the height, and keeps the chosen zoom factor for it.
TEST (Editor, TogglingTheDisplaysKeepsTheZoom)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    ASSERT_TRUE (editor.getDisplayUnit().hasContent());
    ASSERT_TRUE (editor.isDisplayOpen());

    const auto openHeight = editor.getGeometry().baseHeightFor (true);
    const auto closedHeight = editor.getGeometry().baseHeightFor (false);
    EXPECT_GT (openHeight, closedHeight);
    EXPECT_EQ (editor.getHeight(), openHeight);

    // Settings IDs from 101 up are window sizes; in these tests the ID minus 100 is the
    // percentage, so 250 is 150 % and 1200 × 1.5 = 1800.
    editor.getCommands().chooseSettingsItem (250); // 150 %
    EXPECT_EQ (editor.getWidth(), 1800);
    EXPECT_EQ (editor.getHeight(), juce::roundToInt (openHeight * 1.5));

    // VIEW toggles the display pane and stores the state in the processor's "displayOpen" view
    // property; the width stays at 1800 and the new base height is scaled by the same 1.5.
    editor.getCommands().keyClicked ("VIEW");
    EXPECT_FALSE (editor.isDisplayOpen());
    EXPECT_FALSE ((bool) processor->getViewProperty ("displayOpen", true));
    EXPECT_EQ (editor.getWidth(), 1800);
    EXPECT_EQ (editor.getHeight(), juce::roundToInt (closedHeight * 1.5));
    EXPECT_FALSE (editor.getDisplayUnit().isVisible());

    editor.getCommands().keyClicked ("VIEW");
    EXPECT_EQ (editor.getWidth(), 1800);
    EXPECT_EQ (editor.getHeight(), juce::roundToInt (openHeight * 1.5));

    // Only exact factors are ticked in the window-size menu.
    auto ticked = [&editor]
    {
        juce::StringArray items;
        for (const auto& item : itemsOf (editor.getCommands().buildSettingsMenu()))
            if (item.isTicked && item.itemID >= 101)
                items.add (item.text);
        return items;
    };
    EXPECT_EQ (ticked(), juce::StringArray ({"150 %"}));
    // 1333 / 1200 ≈ 1.111 is no menu factor, so no size item is ticked until an exact size is
    // chosen again.
    editor.setSize (1333, juce::roundToInt (1333.0 * openHeight / 1200.0));
    EXPECT_TRUE (ticked().isEmpty());
    editor.getCommands().chooseSettingsItem (200);
    EXPECT_EQ (ticked(), juce::StringArray ({"100 %"}));
}

// When a host refuses the chosen size and keeps the window, the content is drawn at the chosen
// scale and centred in it, not stretched to fit.
TEST (Editor, AHostThatKeepsTheLargerWindowGetsTheChosenScaleCentred)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    const auto w = editor.getBaseWidth(), h = editor.getBaseHeight();
    const auto contentArea = [&editor]
    { return editor.getLocalArea (&editor.getContent(), editor.getContent().getLocalBounds().toFloat()); };

    // A host that follows: the window and the content are 75 %.
    editor.getCommands().chooseSettingsItem (175);
    EXPECT_EQ (editor.getWidth(), juce::roundToInt (0.75 * w));
    EXPECT_FLOAT_EQ (editor.getContentScale(), 0.75f);

    // A host that keeps its 100 % window: the content stays at 75 %, centred, and the menu still ticks 75 %.
    editor.getCommands().chooseSettingsItem (200);
    editor.getCommands().chooseSettingsItem (175);
    editor.setSize (w, h);
    EXPECT_FLOAT_EQ (editor.getContentScale(), 0.75f);
    const auto area = contentArea();
    EXPECT_NEAR (area.getWidth(), 0.75f * (float) w, 0.5f);
    EXPECT_NEAR (area.getCentreX(), 0.5f * (float) w, 0.5f);
    EXPECT_NEAR (area.getCentreY(), 0.5f * (float) h, 0.5f);
    bool ticked75 = false;
    for (const auto& item : itemsOf (editor.getCommands().buildSettingsMenu()))
        ticked75 = ticked75 || (item.isTicked && item.text == "75 %");
    EXPECT_TRUE (ticked75);
    // Hearing the same kept size again leaves the chosen scale in force.
    editor.setSize (w, h); // the host says it again
    EXPECT_FLOAT_EQ (editor.getContentScale(), 0.75f);

    // The user then drags the window: the content fills it again.
    editor.setSize (juce::roundToInt (1.1 * w), juce::roundToInt (1.1 * h));
    EXPECT_NEAR (editor.getContentScale(), 1.1f, 0.002f);
    EXPECT_NEAR (contentArea().getX(), 0.0f, 0.5f);
}

// barSignature is a value that changes exactly when something the bar shows changes; the lambda
// stores each new signature, so every check compares against the call before it.
TEST (Editor, BarSignatureChangesExactlyWhenTheBarWould)
{
    auto processor = processorWithPresets();
    Editor editor (*processor);
    auto signature = editor.barSignature();

    auto changed = [&]
    {
        const auto now = editor.barSignature();
        const auto different = now != signature;
        signature = now;
        return different;
    };

    // A new gain-reduction reading is metering only and must not count as a bar change.
    processor->getTaps().lastGrDb.store (-6.0f);
    EXPECT_FALSE (changed()) << "metering is not on the bar";
    editor.getCommands().keyClicked ("NEXT");
    EXPECT_TRUE (changed()) << "preset name";
    editor.getCommands().keyClicked ("PREV");
    EXPECT_TRUE (changed()) << "preset name";
    editor.getCommands().keyClicked ("B");
    EXPECT_TRUE (changed()) << "compare slot";
    zqtest::turn (*processor, "threshold", 0.3f);
    EXPECT_TRUE (changed()) << "undo possible";
    editor.getCommands().keyClicked ("UNDO");
    EXPECT_TRUE (changed()) << "redo possible";
    processor->getMidiLearn().setLearnMode (true);
    EXPECT_TRUE (changed()) << "learn banner";
    // No change since the previous call, so the signature has to stay the same.
    EXPECT_FALSE (changed());
}

// Covers named commands, the key-to-command table and menu item IDs, all acting on the processor
// the editor wraps.
TEST (Editor, KeyCommandsDriveTheProcessor)
{
    auto processor = processorWithPresets();
    Editor editor (*processor);
    auto& learn = processor->getMidiLearn();

    const auto first = processor->getCurrentProgram();
    editor.getCommands().keyClicked ("NEXT");
    EXPECT_NE (processor->getCurrentProgram(), first);
    editor.getCommands().keyClicked ("PREV");
    EXPECT_EQ (processor->getCurrentProgram(), first);

    zqtest::turn (*processor, "threshold", 0.25f);
    editor.getCommands().keyClicked ("B");
    // A and B are compare slots. COPY copies A's settings into B, which is why B also reads 0.25
    // after switching to it.
    EXPECT_EQ (processor->getCompareSlot(), Processor::B);
    editor.getCommands().keyClicked ("A");
    EXPECT_EQ (processor->getCompareSlot(), Processor::A);
    EXPECT_FLOAT_EQ (zqtest::valueOf (*processor, "threshold"), 0.25f);
    editor.getCommands().keyClicked ("COPY");
    editor.getCommands().keyClicked ("B");
    EXPECT_FLOAT_EQ (zqtest::valueOf (*processor, "threshold"), 0.25f);
    editor.getCommands().keyClicked ("A");

    zqtest::turn (*processor, "threshold", 0.75f);
    editor.getCommands().keyClicked ("UNDO");
    EXPECT_FLOAT_EQ (zqtest::valueOf (*processor, "threshold"), 0.25f);
    editor.getCommands().keyClicked ("REDO");
    EXPECT_FLOAT_EQ (zqtest::valueOf (*processor, "threshold"), 0.75f);

    // Keyboard, as each platform delivers it: X11 gives Ctrl+letter the control character as its text and the
    // shifted key symbol as its code; command-shift-Y and command-alt-Z are nothing.
    const auto cmd = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    struct Stroke
    {
        int code;
        int mods;
        juce::juce_wchar text;
        const char* command;
    };
    // Each row holds key code, modifiers, the text character the platform delivers, and the
    // expected command. 0x1a, 0x19 and 0x18 are the control characters X11 reports as text for
    // Ctrl+Z, Ctrl+Y and Ctrl+X; an empty command means the stroke maps to nothing.
    const Stroke strokes[] = {
        {'z', cmd, 0x1a, "UNDO"},         {'Z', cmd | shift, 0x1a, "REDO"}, {'y', cmd, 0x19, "REDO"},
        {'z', cmd, 'z', "UNDO"},          {'z', cmd | shift, 'Z', "REDO"},  {'y', cmd, 'y', "REDO"},
        {'Y', cmd | shift, 0x19, ""},     {'z', cmd | alt, 0x1a, ""},       {'z', 0, 'z', ""},
        {'x', cmd, 0x18, ""},
    };
    for (const auto& stroke : strokes)
        EXPECT_EQ (orvane::hw::shortcutCommand (juce::KeyPress (stroke.code, stroke.mods, stroke.text)),
                   juce::String (stroke.command))
            << "key " << stroke.code << " mods " << stroke.mods << " text " << (int) stroke.text;

    // The editor runs the command a shortcut names, with X11's text characters.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', cmd, 0x1a)));
    EXPECT_FLOAT_EQ (zqtest::valueOf (*processor, "threshold"), 0.25f);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('Z', cmd | shift, 0x1a)));
    EXPECT_FLOAT_EQ (zqtest::valueOf (*processor, "threshold"), 0.75f);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', cmd, 0x1a)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('Y', cmd | shift, 0x19)));
    EXPECT_FLOAT_EQ (zqtest::valueOf (*processor, "threshold"), 0.25f);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('y', cmd, 0x19)));
    EXPECT_FLOAT_EQ (zqtest::valueOf (*processor, "threshold"), 0.75f);
    // Outside learn mode escape is not consumed, so the key can still reach the host.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "escape outside learning";

    // MIDI learn through the menus: learn mode on, arm from a control's menu, escape cancels.
    editor.getCommands().chooseSettingsItem (3);
    EXPECT_TRUE (learn.isLearnMode());
    EXPECT_EQ (editor.getFaceHost().learnBanner(), "MIDI Learn: click a control, then move a controller");
    auto threshold = *editor.getLayout().find ("threshold");
    editor.getFaceHost().chooseLearnItem (threshold, 1);
    EXPECT_EQ (editor.getFaceHost().armedParam(), "threshold");
    EXPECT_TRUE (editor.getFaceHost().learnBanner().startsWith ("Move a MIDI controller for THRESHOLD"));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (learn.isLearnMode());
    EXPECT_EQ (editor.getFaceHost().armedParam(), "");
    EXPECT_EQ (editor.getFaceHost().learnBanner(), "");

    // A control bound to a view property has no learn menu.
    orvane::hw::ControlSpec viewControl;
    viewControl.id = "meterMode";
    viewControl.param = "view:meter";
    // Controls whose param starts with "view:" drive editor view state rather than a parameter, so
    // they get an empty learn menu.
    EXPECT_EQ (editor.getFaceHost().learnMenuFor (viewControl).getNumItems(), 0);

    // ID 0 is a dismissed menu and must change nothing. 20005 toggles learn mode on and off.
    // Factory items use program + 1, so 3 loads program 2, whose display name is the part after
    // the slash. 20001 returns to program 0.
    editor.getCommands().chooseMainItem (0); // a dismissed menu
    editor.getCommands().chooseMainItem (20005);
    EXPECT_TRUE (learn.isLearnMode());
    editor.getCommands().chooseMainItem (20005);
    EXPECT_FALSE (learn.isLearnMode());
    editor.getCommands().chooseMainItem (3);
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    EXPECT_EQ (processor->presetDisplayName(), "Glue");
    editor.getCommands().chooseMainItem (20001);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

// The main menu puts factory presets first, grouped by category, then a User sub-menu listing the
// saved files in a natural, case-insensitive order.
TEST (Editor, MainMenuListsFactoryAndUserPresetsInOrder)
{
    ScopedHome home;
    auto processor = processorWithPresets();
    Editor editor (*processor);

    // Uncategorised presets at the top in program order, then one sub-menu per category in order of appearance.
    {
        // buildMainMenu(false) has no command items; buildMainMenu(true) adds them, which is what
        // the check for ID 20007 and the later "commands only under MENU" check rely on.
        const auto menu = editor.getCommands().buildMainMenu (false);
        juce::StringArray top;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            top.add (it.getItem().subMenu != nullptr ? "[" + it.getItem().text + "]"
                     : it.getItem().isSeparator      ? juce::String ("-")
                                                     : it.getItem().text);
        EXPECT_EQ (top, juce::StringArray ({"Init", "Bass", "-", "[Vocal]", "[Drums]", "-", "[User]"}));
        juce::StringArray vocal;
        for (const auto& item : itemsOf (menu))
            if (item.itemID == 2 || item.itemID == 4)
                vocal.add (item.text + "=" + juce::String (item.itemID));
        EXPECT_EQ (vocal, juce::StringArray ({"Gentle=2", "Firm=4"}));
        const auto none = itemsOf (menu);
        // With no user presets saved yet, the User sub-menu holds a single disabled placeholder
        // item.
        EXPECT_TRUE (std::any_of (none.begin(), none.end(),
                                  [] (auto& item) { return item.text == "No saved presets yet" && !item.isEnabled; }));
    }

    // The default folder is resolved under HOME, which ScopedHome has pointed at scratch space, so
    // these saves never touch a real preset library.
    const auto folder = orvane::hw::PresetFile::ensureDefaultFolder (processor->getSpec().product);
    for (const auto* name : {"Vocal 10", "vocal 2", "Bass", "Vocal 1"})
        ASSERT_TRUE (
            orvane::hw::PresetFile::save (*processor, folder.getChildFile (juce::String (name) + ".hwvcapreset")).ok);

    juce::StringArray user;
    int tickedFactory = 0;
    bool sawCommands = false;
    for (const auto& item : itemsOf (editor.getCommands().buildMainMenu (true)))
    {
        if (item.itemID >= 10000 && item.itemID < 20000)
            user.add (item.text);
        if (item.itemID >= 1 && item.itemID < 10000 && item.isTicked)
            ++tickedFactory;
        sawCommands = sawCommands || item.itemID == 20007;
    }
    // User items take IDs from 10000 up in this sorted order, so "Vocal 10" comes after "vocal 2"
    // and case is ignored.
    EXPECT_EQ (user, juce::StringArray ({"Bass", "Vocal 1", "vocal 2", "Vocal 10"}));
    // A factory item is ticked only while no user preset is loaded, and then exactly one.
    EXPECT_EQ (tickedFactory, processor->getUserPresetName().isEmpty() ? 1 : 0);
    EXPECT_TRUE (sawCommands);

    // A user preset loaded from the menu: no factory preset is ticked any more.
    editor.getCommands().chooseMainItem (10000 + 2);
    EXPECT_EQ (processor->getUserPresetName(), "vocal 2");
    tickedFactory = 0;
    for (const auto& item : itemsOf (editor.getCommands().buildMainMenu (false)))
    {
        tickedFactory += item.itemID >= 1 && item.itemID < 10000 && item.isTicked ? 1 : 0;
        EXPECT_NE (item.itemID, 20001) << "commands only under MENU";
    }
    EXPECT_EQ (tickedFactory, 0);
    editor.getCommands().chooseMainItem (10000 + 99); // gone from the list: nothing happens
    EXPECT_EQ (processor->getUserPresetName(), "vocal 2");
}

// Save and load refusals are reported in alert boxes that open asynchronously, so the editor has
// to be on the desktop and the loop has to be pumped before a box can be seen.
TEST (Editor, PresetFilesSaveAndLoadWithTheirRefusalsShownInAMessageBox)
{
    ScopedHome home;
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    editor.addToDesktop (0);
    editor.setVisible (true);

    juce::TemporaryFile scratch;
    scratch.getFile().createDirectory();
    const auto dir = scratch.getFile();

    // Walks the desktop from the topmost component down and returns the name of the first alert
    // window found, or an empty string when none is open.
    auto alertTitle = []() -> juce::String
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                return alert->getName();
        return {};
    };
    auto closeAlerts = [&]
    {
        // Ends every open alert with result 1, which the replace box treats as "Replace", then
        // pumps until no alert remains.
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                alert->exitModalState (1);
        pumpUntil ([&] { return alertTitle().isEmpty(); });
    };

    zqtest::turn (*processor, "threshold", 0.4f);
    EXPECT_TRUE (editor.getDialogs().savePresetFile (dir.getChildFile ("Vocal.hwvcapreset")));
    EXPECT_TRUE (dir.getChildFile ("Vocal.hwvcapreset").existsAsFile());

    // "Vocal.txt" becomes "Vocal.hwvcapreset", which exists: the editor asks before replacing it.
    const auto before = dir.getChildFile ("Vocal.hwvcapreset").loadFileAsString();
    zqtest::turn (*processor, "threshold", 0.9f);
    // The extension is replaced, so the save targets the existing Vocal.hwvcapreset. The call
    // returns false, and the file keeps its old contents until the replace box is answered.
    EXPECT_FALSE (editor.getDialogs().savePresetFile (dir.getChildFile ("Vocal.txt")));
    pumpUntil ([&] { return alertTitle().isNotEmpty(); });
    EXPECT_EQ (alertTitle(), "Replace the preset?");
    EXPECT_EQ (dir.getChildFile ("Vocal.hwvcapreset").loadFileAsString(), before);
    closeAlerts(); // "Replace"
    // The overwrite happens in the box's callback, so the test pumps until the file contents
    // actually differ.
    pumpUntil ([&] { return dir.getChildFile ("Vocal.hwvcapreset").loadFileAsString() != before; });
    EXPECT_NE (dir.getChildFile ("Vocal.hwvcapreset").loadFileAsString(), before);

    // A successful load names the user preset after the file, without its extension.
    EXPECT_TRUE (editor.getDialogs().loadPresetFile (dir.getChildFile ("Vocal.hwvcapreset")));
    EXPECT_EQ (processor->getUserPresetName(), "Vocal");

    // A failed load chosen from a menu: the box waits until the menu has gone.
    dir.getChildFile ("Broken.hwvcapreset").replaceWithText ("<DiDed><PARAM id=");
    juce::PopupMenu menu;
    menu.addItem (1, "still open");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({10, 10, 1, 1}));
    pump (100);
    EXPECT_FALSE (editor.getDialogs().loadPresetFile (dir.getChildFile ("Broken.hwvcapreset")));
    pump (200);
    EXPECT_EQ (alertTitle(), "") << "a box over an open menu";
    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([&] { return alertTitle().isNotEmpty(); });
    EXPECT_EQ (alertTitle(), "The preset was not loaded");
    closeAlerts();

    // The target's parent is a file, not a folder, so the save fails and the "not saved" box
    // appears.
    EXPECT_FALSE (editor.getDialogs().savePresetFile (dir.getChildFile ("Vocal.hwvcapreset/Nope.hwvcapreset")));
    pumpUntil ([&] { return alertTitle().isNotEmpty(); });
    EXPECT_EQ (alertTitle(), "The preset was not saved");
    closeAlerts();
    editor.removeFromDesktop();
}

// Labels and tooltips are built from parameter names, values, descriptions and choice lists, with
// the control's id used as the final fallback.
TEST (Editor, TooltipsAndLabelsReadTheParameters)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);

    orvane::hw::ControlSpec mix;
    mix.id = "mixKnob";
    mix.param = "mix";
    EXPECT_EQ (editor.getFaceHost().labelFor (mix), "Mix");
    const auto tip = editor.getFaceHost().tooltipFor (mix);
    EXPECT_TRUE (tip.startsWith ("Mix: 100")) << tip;
    EXPECT_TRUE (tip.contains ("Blends the compressed signal")) << tip;
    // The tooltip must contain the separator built from this UTF-8 escape, surrounded by spaces.
    EXPECT_TRUE (tip.contains (juce::String::fromUTF8 (" \xe2\x80\x93 "))) << tip;
    EXPECT_TRUE (tip.contains (". Double-click for ")) << tip;

    orvane::hw::ControlSpec quality;
    quality.param = "quality";
    quality.label = "QUALITY";
    // For a choice parameter the tooltip lists its choices on a new line, joined with " / ".
    EXPECT_TRUE (editor.getFaceHost().tooltipFor (quality).contains ("\n1x / 2x."))
        << editor.getFaceHost().tooltipFor (quality);

    orvane::hw::ControlSpec power;
    power.param = orvane::hw::bypassId;
    power.label = "POWER";
    // The bypass parameter reads the other way round: at 0 the POWER tooltip says On, and setting
    // it to 1 shows "Off (bypassed)".
    EXPECT_EQ (editor.getFaceHost().tooltipFor (power), "POWER: On\nSwitches the unit in and out.");
    zqtest::set (*processor, orvane::hw::bypassId, 1.0f);
    EXPECT_EQ (editor.getFaceHost().tooltipFor (power), "POWER: Off (bypassed)\nSwitches the unit in and out.");

    orvane::hw::ControlSpec meter;
    meter.id = "meterMode";
    meter.param = "view:meter";
    meter.label = "METER";
    meter.labels = {"GR", "INPUT", "OUTPUT"};
    processor->setViewProperty ("meter", 2);
    // A view control indexes its own labels with the view property: meter 2 reads OUTPUT, and an
    // out-of-range 7 shows only the label.
    EXPECT_EQ (editor.getFaceHost().tooltipFor (meter), "METER: OUTPUT");
    processor->setViewProperty ("meter", 7);
    EXPECT_EQ (editor.getFaceHost().tooltipFor (meter), "METER");

    // The meter's radio keys: each names its own state, "in" exactly while it is the lit one.
    const char* keys[] = {"key_input", "key_output", "key_gain_change"};
    // For each lit state, each meter key rounds its selectValue with roundEven and compares it
    // with the meter property; only the match ends in ": in".
    for (int lit = 0; lit < 3; ++lit)
    {
        processor->setViewProperty ("meter", lit);
        for (int k = 0; k < 3; ++k)
        {
            const auto key = editor.getLayout().find (keys[k]);
            ASSERT_TRUE (key.has_value()) << keys[k];
            const auto shown = editor.getFaceHost().tooltipFor (*key);
            const auto isLit = orvane::hw::roundEven (key->selectValue) == lit;
            EXPECT_TRUE (shown.endsWith (isLit ? ": in" : ": out")) << shown << " with meter " << lit;
        }
    }

    orvane::hw::ControlSpec unknown;
    unknown.id = "lamp3";
    EXPECT_EQ (editor.getFaceHost().labelFor (unknown), "lamp3");
    EXPECT_EQ (editor.getFaceHost().tooltipFor (unknown), "lamp3");
}

// One tick has to empty the sample queues even when they overflowed, and pass each waiting meter
// frame on to the face.
TEST (Editor, TickDrainsFullQueuesAndMovesTheFace)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    auto& taps = processor->getTaps();

    // Full sample queues (more arrived than they hold) from a mono source: the side stream stays empty.
    std::vector<float> ramp (40000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;
    // 40000 samples exceed the queue, which then holds streamCapacity − 1 ready samples. A null
    // side pointer marks a mono source.
    taps.inputStream.pushMid (ramp.data(), nullptr, (int) ramp.size());
    taps.outputStream.pushMid (ramp.data(), nullptr, (int) ramp.size());
    ASSERT_EQ (taps.inputStream.getNumReady(), orvane::hw::Taps::streamCapacity - 1);

    // Frames of steady 12 dB gain reduction, as the audio thread sends them.
    orvane::hw::MeterFrame frame;
    frame.grDb = -12.0f;
    frame.inPeak = frame.outPeak = 0.5f;
    frame.inMeanSquare = frame.outMeanSquare = 0.125f;
    frame.samples = 512;
    orvane::hw::FaceControl* meter = nullptr;
    // The loop overwrites meter on every match, so the last VU control on the face is the one
    // watched.
    for (const auto& control : editor.getFaceplate().getControls())
        if (control->spec.kind == orvane::hw::ControlSpec::Kind::vu)
            meter = control.get();
    ASSERT_NE (meter, nullptr);
    const auto rest = meter->getNeedlePosition();

    for (int tick = 0; tick < 15; ++tick)
    {
        // Three 512-sample frames per tick at 1/30 s steps. Each tick must hand exactly those
        // three to the feed assembler and leave both queues empty.
        for (int i = 0; i < 3; ++i)
            taps.tapOutput (ramp.data(), nullptr, 512, frame);
        editor.tick (100.0 + tick / 30.0);
        EXPECT_EQ (editor.getFeedAssembler().getFrames().size(), 3u);
        EXPECT_EQ (taps.inputStream.getNumReady(), 0) << "every waiting sample is consumed";
        EXPECT_EQ (taps.outputStream.getNumReady(), 0);
    }
    // After 15 ticks (0.5 s) of steady −12 dB reduction, the needle must have fallen more than 0.1
    // below where it rested.
    EXPECT_LT (meter->getNeedlePosition(), rest - 0.1f) << "the gain-change needle swings down from rest";
    EXPECT_FALSE (taps.wantSamples.load()) << "no pane of this unit reads samples";
}

// Tooltips are spoken by the info bar while it is on screen; only when it is out of sight does the
// editor's tooltip window show a floating tip.
TEST (Editor, TheInfoBarSpeaksAndAFloatingTipOnlyWhileItIsOutOfSight)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    auto& knob = *editor.getFaceplate().control ("threshold");
    // Sets the tooltip the way the face host does on mouse entry, so that both tooltip windows
    // have text to offer.
    knob.setTooltip (editor.getFaceHost().tooltipFor (knob.spec)); // as when the mouse enters it
    ASSERT_TRUE (knob.getTooltip().startsWith ("THRESHOLD")) << knob.getTooltip();

    editor.addToDesktop (0);
    editor.setTopLeftPosition (100, 100);
    editor.setVisible (true);
    pump();
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The middle placement pushes half the editor below the screen's bottom, which needs a screen
    // taller than the editor plus some room.
    ASSERT_GT (screen.getHeight(), editor.getHeight() + 100) << "the test screen is too small";

    // A plain TooltipWindow gives the text a floating tip would show, so it serves as the expected
    // value when the info bar is hidden.
    juce::TooltipWindow plainTips; // what a floating tip would say, where one may show at all
    struct Place
    {
        juce::Point<int> topLeft;
        bool floating;
    };
    const Place places[] = {
        {{100, 100}, false},                                              // all on screen: the info bar speaks
        {{100, screen.getBottom() - editor.getHeight() / 2}, true},       // the bottom half below the screen
        {{100, 120}, false},
    };
    // For each place the editor's tooltip window gives the plain tip only when the info bar is out
    // of sight, and an empty string otherwise; the last place checks the bar is reported in sight
    // again after being hidden.
    for (const auto& place : places)
    {
        editor.setTopLeftPosition (place.topLeft);
        pump();
        EXPECT_EQ (editor.isInfoBarInSight(), !place.floating) << place.topLeft.toString();
        EXPECT_EQ (editor.getTooltipWindow().getTipFor (knob), place.floating ? plainTips.getTipFor (knob) : "")
            << place.topLeft.toString();
    }

    // The notices card covers the info bar: the card has no tips of its own to show, and nothing else is in reach.
    editor.getNotices().open();
    EXPECT_FALSE (editor.isInfoBarInSight());
    editor.getNotices().dismiss();
    pump();
    editor.removeFromDesktop();
}
