/*
 * Checks the menu bar's key layout, pointer handling and painting. Each test builds a fresh
 * BarFixture, so no flag or callback set in one case reaches another. Layout is read back through
 * keyArea after setSize, presses and hovers go in as synthetic mouse events from eventAt, and
 * painting is compared pixel by pixel between a bar with no callbacks assigned and one with all of
 * them assigned.
 */
#include "client/hw/editor/HwMenuBar.h"

#include <gtest/gtest.h>

using orvane::hw::LookAndFeel;
using orvane::hw::MenuBar;
using orvane::hw::Theme;

namespace
{

// Members are declared in build order: the look-and-feel is made from the theme once its brand
// typefaces are loaded, and the bar from the look-and-feel. Destruction runs in reverse, so the
// bar goes before the look-and-feel it was built from.
struct BarFixture
{
    BarFixture()
    {
        theme.loadBrandTypefaces();
        lookAndFeel = std::make_unique<LookAndFeel> (theme);
        bar = std::make_unique<MenuBar> (*lookAndFeel, orvane::hw::brandWordmark(), "ZQ-T42");
        bar->kind = "VCA Compressor";
    }

    // Builds an event at position from mouse source 0, with no modifiers and one click. The bar is
    // both the event and the originating component, and the mouse-down point equals position, so
    // the event carries no drag distance.
    juce::MouseEvent eventAt (juce::Point<float> position)
    {
        auto& source = *juce::Desktop::getInstance().getMouseSource (0);
        const auto now = juce::Time::getCurrentTime();
        return {source, position, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, bar.get(), bar.get(), now, position, now, 1, false};
    }

    Theme theme;
    std::unique_ptr<LookAndFeel> lookAndFeel;
    std::unique_ptr<MenuBar> bar;
};

} // namespace

TEST (MenuBar, RightHandKeysSitFromTheMarginLeftwardsWithOrWithoutTheViewKey)
{
    struct Case
    {
        bool hasDisplays;
        std::vector<std::pair<const char*, float>> xs;
    };
    // HELP, SETTINGS and MIDI keep their x either way. Without displays, each key left of VIEW
    // moves 56 px right (REDO 928 to 984, A 748 to 804), taking the room VIEW and its gap used.
    const Case cases[] = {
        {true,
         {{"HELP", 1146},
          {"SETTINGS", 1112},
          {"MIDI", 1028},
          {"VIEW", 982},
          {"REDO", 928},
          {"UNDO", 890},
          {"COPY", 824},
          {"B", 786},
          {"A", 748}}},
        // Without displays "VIEW" takes no room and "MIDI" sits 10 px left of "REDO".
        {false,
         {{"HELP", 1146},
          {"SETTINGS", 1112},
          {"MIDI", 1028},
          {"REDO", 984},
          {"UNDO", 946},
          {"COPY", 880},
          {"B", 842},
          {"A", 804}}},
    };

    for (const auto& c : cases)
    {
        BarFixture f;
        f.bar->hasDisplays = c.hasDisplays;
        // Every key sits 12 px down and is 28 px tall, centred in the 52 px bar: (52 - 28) / 2 =
        // 12.
        f.bar->setSize (1200, 52);
        for (const auto& [name, x] : c.xs)
        {
            const auto area = f.bar->keyArea (name);
            EXPECT_FLOAT_EQ (area.getX(), x) << name << " displays " << c.hasDisplays;
            EXPECT_FLOAT_EQ (area.getY(), 12.0f) << name;
            EXPECT_FLOAT_EQ (area.getHeight(), 28.0f) << name;
        }
        EXPECT_EQ (f.bar->keyArea ("VIEW").isEmpty(), !c.hasDisplays);
        // Fourteen names either way: nine right-hand keys plus MENU, SAVE, PRESET, PREV and NEXT.
        // Without displays VIEW stays a name, but its area is empty.
        EXPECT_EQ (f.bar->keyNames().size(), 14);
        EXPECT_TRUE (f.bar->keyArea ("NOPE").isEmpty());
    }
}

TEST (MenuBar, PresetGroupIsCentredButKeepsClearOfTheBrandAndAtLeast150Wide)
{
    for (int width : {1200, 1600, 900, 520})
    {
        BarFixture f;
        f.bar->setSize (width, 52);
        const auto brandRight = f.bar->getBrandArea().getRight();
        const auto a = f.bar->keyArea ("A").getX();
        const auto menu = f.bar->keyArea ("MENU");
        const auto preset = f.bar->keyArea ("PRESET");

        EXPECT_GE (preset.getWidth(), 150.0f) << width;
        EXPECT_LE (preset.getWidth(), 236.0f) << width;
        EXPECT_GE (menu.getX(), brandRight + 24.0f - 0.001f) << width;
        EXPECT_FLOAT_EQ (f.bar->keyArea ("SAVE").getX(), menu.getX() + 38.0f);
        EXPECT_FLOAT_EQ (preset.getX(), menu.getX() + 82.0f);
        EXPECT_FLOAT_EQ (f.bar->keyArea ("PREV").getX(), preset.getRight() + 10.0f);
        EXPECT_FLOAT_EQ (f.bar->keyArea ("NEXT").getX(), preset.getRight() + 44.0f);

        // 156 px is the group beyond the preset window: 82 before it from MENU, plus 74 after it,
        // with NEXT starting 44 px past the window.
        const auto groupWidth = preset.getWidth() + 156.0f;
        // Centring between the brand's right edge and the A key is checked only when the group is
        // not pressed against the 24 px brand margin. At narrow widths the margin wins.
        if (menu.getX() > brandRight + 24.0f + 0.001f)
            EXPECT_NEAR (menu.getX() + groupWidth / 2.0f, (brandRight + a) / 2.0f, 0.001f) << width;
    }
}

TEST (MenuBar, PointerFindsKeysWithHalfOpenBoundsAndHandsPressesToTheEditor)
{
    BarFixture f;
    f.bar->setSize (1200, 52);
    juce::StringArray pressed;
    f.bar->onKeyPressed = [&] (const juce::String& name) { pressed.add (name); };

    const auto undo = f.bar->keyArea ("UNDO");
    EXPECT_EQ (f.bar->keyAt (undo.getTopLeft()), "UNDO");
    // Key bounds are half-open: the top-left corner hits UNDO, while the right and bottom edges
    // hit nothing.
    EXPECT_EQ (f.bar->keyAt ({undo.getRight(), undo.getCentreY()}), ""); // the gap to "REDO"
    EXPECT_EQ (f.bar->keyAt ({undo.getCentreX(), undo.getBottom()}), "");
    EXPECT_EQ (f.bar->keyAt ({undo.getRight() + 4.0f, undo.getCentreY()}), "REDO");

    // "UNDO" with nothing to undo is still passed on; a press between keys is not.
    f.bar->canUndo = [] { return false; };
    f.bar->mouseDown (f.eventAt (undo.getCentre()));
    // Right + 2 falls between UNDO and REDO, and right + 4 is already in REDO, so that gap is
    // wider than 2 px and at most 4 px.
    f.bar->mouseDown (f.eventAt ({undo.getRight() + 2.0f, undo.getCentreY()}));
    // (5, 5) lies above every key, since the keys' tops are at y = 12.
    f.bar->mouseDown (f.eventAt ({5.0f, 5.0f}));
    EXPECT_EQ (pressed, juce::StringArray ({"UNDO"}));

    f.bar->mouseMove (f.eventAt (f.bar->keyArea ("SAVE").getCentre()));
    EXPECT_EQ (f.bar->getHovered(), "SAVE");
    EXPECT_EQ (f.bar->getTooltip(), "Save preset");
    f.bar->mouseMove (f.eventAt (f.bar->keyArea ("SETTINGS").getCentre()));
    EXPECT_EQ (f.bar->getTooltip(), "Settings: window size, MIDI, notices, about");
    f.bar->mouseExit (f.eventAt ({}));
    EXPECT_EQ (f.bar->getTooltip(), "");

    // Without displays the "VIEW" key is neither laid out nor found anywhere on the bar.
    f.bar->hasDisplays = false;
    f.bar->resized();
    EXPECT_TRUE (f.bar->keyArea ("VIEW").isEmpty());
    // Scans every pixel column along y = 26, the keys' vertical centre (12 + 28 / 2).
    for (float x = 0.0f; x < 1200.0f; x += 1.0f)
        EXPECT_NE (f.bar->keyAt ({x, 26.0f}), "VIEW") << x;
}

TEST (MenuBar, PaintsEveryStateWithoutCallbacksAndWithThem)
{
    BarFixture f;
    f.bar->setSize (1200, 52);
    juce::Image unset (juce::Image::ARGB, 1200, 52, true);
    {
        juce::Graphics g (unset);
        // This first paint runs with no callbacks assigned, so painting has to cope with each of
        // them being unset.
        f.bar->paintEntireComponent (g, false);
    }

    // The banner replaces the preset name; it is drawn in the learn colour.
    f.bar->presetName = [] { return juce::String ("Factory / Vocal Leveller"); };
    f.bar->compareSlot = [] { return 1; };
    f.bar->learnMode = [] { return true; };
    f.bar->displayOpen = [] { return true; };
    f.bar->learnBanner = [] { return juce::String ("MIDI Learn: click a control, then move a controller"); };
    juce::Image learning (juce::Image::ARGB, 1200, 52, true);
    {
        juce::Graphics g (learning);
        f.bar->paintEntireComponent (g, false);
    }

    const auto preset = f.bar->keyArea ("PRESET");
    // Samples the top edge of the preset window at its centre, where the learn outline is drawn.
    const auto edge = learning.getPixelAt ((int) preset.getCentreX(), (int) preset.getY());
    EXPECT_GT (edge.getRed(), 150) << "learn outline on the preset window";
    EXPECT_NE (unset.getPixelAt ((int) preset.getCentreX(), (int) preset.getY()), edge);

    // Lit compare lamp on "B" only.
    const auto b = f.bar->keyArea ("B");
    const auto a = f.bar->keyArea ("A");
    // compareSlot returns 1, which lights B and not A. Each lamp is sampled 5 px below its key's
    // top.
    const auto lampB = learning.getPixelAt ((int) b.getCentreX(), (int) (b.getY() + 5.0f));
    const auto lampA = learning.getPixelAt ((int) a.getCentreX(), (int) (a.getY() + 5.0f));
    EXPECT_GT (lampB.getRed(), lampA.getRed() + 60);
}
