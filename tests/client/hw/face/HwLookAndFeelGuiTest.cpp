/*
 * Tests the hw LookAndFeel built from a Theme with the brand typefaces loaded. It checks how
 * colour ids map to theme tokens, which buttons count as primary and what fill buttons get. It
 * also checks popup menu sizes at scales 1 and 2, tooltip text layout and placement, and where the
 * tick dot of a menu item sits. Several tests set lf.scale and then measure, so each measurement
 * uses the scale set just before it. The pixel tests paint into an Image and sample known points.
 */
#include "client/hw/face/HwLookAndFeel.h"

#include <gtest/gtest.h>

using orvane::hw::LookAndFeel;
using orvane::hw::Theme;

namespace
{
Theme brandTheme()
{
    Theme theme;
    theme.loadBrandTypefaces();
    return theme;
}
} // namespace

TEST (LookAndFeel, MapsColourIdsToThemeTokens)
{
    auto theme = brandTheme();
    theme.card = juce::Colour (0xff010203);
    theme.accent = juce::Colour (0xfff8a609);
    LookAndFeel lf (theme);
    theme.card = juce::Colours::red; // the look-and-feel keeps its own copy

    // The card colour set before construction is expected, not the red assigned afterwards.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff010203));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xfff8a609));
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::outlineColourId), lf.theme.cardEdge);
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId), lf.theme.window);
    EXPECT_FLOAT_EQ (lf.scale, 1.0f);
}

TEST (LookAndFeel, PrimaryButtonsByIdOrText)
{
    struct Case
    {
        const char* text;
        const char* id;
        bool primary;
    };
    // Primary by the exact text "Save" or "OK", or by component id "primary"; lower-case "save"
    // does not count.
    for (const auto& c : {Case{"Save", "", true}, Case{"OK", "", true}, Case{"Apply", "primary", true},
                          Case{"Cancel", "", false}, Case{"save", "", false}})
    {
        juce::TextButton button (c.text);
        button.setComponentID (c.id);
        EXPECT_EQ (LookAndFeel::isPrimary (button), c.primary) << c.text;
    }
}

TEST (LookAndFeel, AButtonsOwnColoursWinOverTheTheme)
{
    auto theme = brandTheme();
    theme.key = juce::Colour (0xff303030);
    theme.accent = juce::Colour (0xfff8a609);
    LookAndFeel lf (theme);

    // The middle of a button, between its text and its edge: the fill it was drawn with.
    const auto fillOf = [&lf] (juce::TextButton& button)
    {
        // The look-and-feel is attached only while painting and detached before the pixel is read.
        button.setLookAndFeel (&lf);
        button.setSize (96, 28);
        juce::Image image (juce::Image::ARGB, 96, 28, true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, true);
        button.setLookAndFeel (nullptr);
        // Four pixels in from the left edge, at half the 28-pixel height.
        return image.getPixelAt (4, 14);
    };

    juce::TextButton plain ("Close"), own ("Close"), primary ("OK");
    own.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2060c0));
    // A plain button takes theme.key, its own buttonColourId overrides the theme, and an "OK"
    // button takes the accent.
    EXPECT_EQ (fillOf (plain), theme.key);
    EXPECT_EQ (fillOf (own), juce::Colour (0xff2060c0));
    EXPECT_EQ (fillOf (primary), theme.accent);
}

TEST (LookAndFeel, PopupMenuSizesFollowScale)
{
    LookAndFeel lf (brandTheme());

    struct Sizes
    {
        int itemW, itemH, standardH, separatorW, separatorH, headerW, headerH, border;
    };
    const auto measure = [&lf] (float scale)
    {
        lf.scale = scale;
        Sizes s{};
        lf.getIdealPopupMenuItemSize ("Load preset", false, 0, s.itemW, s.itemH);
        int unused = 0;
        // A standard height of 30 is passed; the test expects it kept unscaled at scale 2.
        lf.getIdealPopupMenuItemSize ("Load preset", false, 30, unused, s.standardH);
        lf.getIdealPopupMenuItemSize ({}, true, 0, s.separatorW, s.separatorH);
        lf.getIdealPopupMenuItemSize ("Factory", false, -1, s.headerW, s.headerH);
        s.border = lf.getPopupMenuBorderSize();
        return s;
    };

    const auto one = measure (1.0f);
    const auto two = measure (2.0f);

    EXPECT_EQ (one.itemH, 28);
    EXPECT_EQ (two.itemH, 56);
    EXPECT_EQ (two.standardH, 30); // a host-given height stands
    EXPECT_EQ (one.separatorW, 50);
    EXPECT_EQ (two.separatorW, 50);
    EXPECT_EQ (one.separatorH, 9);
    EXPECT_EQ (two.separatorH, 18);
    EXPECT_EQ (one.headerH, 16);
    EXPECT_EQ (two.headerH, 32);
    EXPECT_EQ (one.border, 6);
    EXPECT_EQ (two.border, 12);

    // Widths are the text plus a fixed margin, both growing with the scale.
    EXPECT_GT (one.itemW, 71 + 40);
    EXPECT_NEAR (two.itemW, 2 * one.itemW, 2);
    EXPECT_GT (one.headerW, juce::roundToInt (30 * 0.8f));
    EXPECT_NEAR (two.headerW, 2 * one.headerW, 2);
}

TEST (LookAndFeel, TooltipsStayInsideTheirParent)
{
    LookAndFeel lf (brandTheme());
    const juce::Rectangle<int> parent (100, 50, 800, 500);
    const juce::String tip =
        "Threshold\nWhere compression starts: turn down for more. The dial reads the input level in volts.";

    for (const auto scale : {1.0f, 2.0f})
    {
        lf.scale = scale;
        const auto layout = lf.tooltipLayout (tip);
        // The expected box is the laid-out text plus 20 across and 14 down, rounded up.
        const auto w = static_cast<int> (std::ceil (layout.getWidth() + 20.0f));
        const auto h = static_cast<int> (std::ceil (layout.getHeight() + 14.0f));
        // Text wraps at 300 units per scale, with half a pixel of slack.
        EXPECT_LE (layout.getWidth(), 300.0f * scale + 0.5f);

        // The title line is bold; the wrapped help below it is smaller and dimmer.
        ASSERT_GE (layout.getNumLines(), 3);
        const auto& titleRun = *layout.getLine (0).runs.getFirst();
        EXPECT_FLOAT_EQ (titleRun.font.getHeight(), 13.0f * scale);
        EXPECT_TRUE (titleRun.font.isBold());
        EXPECT_EQ (titleRun.colour, lf.theme.cardInk);
        // The last line belongs to the wrapped help text, so its first run carries the help font
        // and colour.
        const auto& helpRun = *layout.getLine (layout.getNumLines() - 1).runs.getFirst();
        EXPECT_FLOAT_EQ (helpRun.font.getHeight(), 12.5f * scale);
        EXPECT_EQ (helpRun.colour, lf.theme.cardInkDim);

        // All four corners, the centre, and two points outside the parent must give a box of the
        // same size that stays inside the parent.
        for (const auto pointer :
             {parent.getTopLeft(), parent.getTopRight(), parent.getBottomLeft(), parent.getBottomRight(),
              parent.getCentre(), juce::Point<int> (2000, 2000), juce::Point<int> (-50, -50)})
        {
            SCOPED_TRACE ("scale " + juce::String (scale) + " at " + pointer.toString());
            const auto box = lf.getTooltipBounds (tip, pointer, parent);
            EXPECT_TRUE (parent.contains (box)) << box.toString();
            EXPECT_EQ (box.getWidth(), w);
            EXPECT_EQ (box.getHeight(), h);
        }

        // Near the bottom-right corner it opens above and to the left of the pointer.
        const juce::Point<int> nearCorner (parent.getRight() - 40, parent.getBottom() - 30);
        const auto box = lf.getTooltipBounds (tip, nearCorner, parent);
        // The box ends 12 pixels left of and 6 pixels above the pointer.
        EXPECT_EQ (box.getRight(), nearCorner.x - 12);
        EXPECT_EQ (box.getBottom(), nearCorner.y - 6);

        // Top-left: below and to the right.
        const juce::Point<int> topLeft (parent.getX() + 30, parent.getY() + 20);
        // The box starts 12 pixels right of and 18 pixels below the pointer.
        EXPECT_EQ (lf.getTooltipBounds (tip, topLeft, parent).getTopLeft(), topLeft + juce::Point<int> (12, 18));
    }

    // A parent smaller than the tooltip: the box starts at its corner and is cut to its size.
    const juce::Rectangle<int> tiny (10, 10, 60, 20);
    // The tooltip is larger than this 60 x 20 parent, so the expected box is the parent itself.
    EXPECT_EQ (lf.getTooltipBounds (tip, {40, 20}, tiny), tiny);
}

TEST (LookAndFeel, TickedItemDotSitsInTheLeftColumn)
{
    auto theme = brandTheme();
    theme.card = juce::Colours::black;
    theme.accent = juce::Colour (0xff00ff00);
    LookAndFeel lf (theme);

    for (const auto scale : {1.0f, 2.0f})
    {
        lf.scale = scale;
        const int h = juce::roundToInt (28.0f * scale);
        juce::Image image (juce::Image::RGB, juce::roundToInt (200 * scale), h, true);
        {
            juce::Graphics g (image);
            // Not a separator, active, not highlighted, ticked, no submenu, with empty text; the
            // card is black, so only the dot shows in the accent green.
            lf.drawPopupMenuItem (g, image.getBounds(), false, true, false, true, false, "", "", nullptr, nullptr);
        }
        // The tick column starts 3 s in and is 22 s wide; its dot is centred there.
        const auto dotX = juce::roundToInt (3.0f * scale + 11.0f * scale);
        // At scale 1 the dot is at x = 3 + 11 = 14; at scale 2 at 6 + 22 = 28.
        EXPECT_EQ (image.getPixelAt (dotX, h / 2), juce::Colour (0xff00ff00)) << scale;
        // x = 33 at scale 1 lies past the column's right edge at 3 + 22 = 25, so it must not be
        // accent green.
        EXPECT_NE (image.getPixelAt (juce::roundToInt (3.0f * scale + 30.0f * scale), h / 2), juce::Colour (0xff00ff00))
            << scale;
    }
}
