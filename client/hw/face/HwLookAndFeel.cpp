/*
 * Draws the editor's buttons, alert boxes, popup menus and tooltips from a Theme held by value,
 * and maps the theme's colours onto JUCE colour ids so that parts JUCE paints itself still match.
 * Fonts and spacings of alerts, menus and tooltips are multiplied by the public scale member,
 * which is read at each call, so a change shows at the next layout or paint. Buttons count as
 * primary through isPrimary, and the background and text painters apply the same rule so fill and
 * ink agree.
 */
#include "client/hw/face/HwLookAndFeel.h"

#include <cmath>

namespace orvane::hw
{

LookAndFeel::LookAndFeel (const Theme& themeToUse)
    : theme (themeToUse)
{
    setColour (juce::PopupMenu::backgroundColourId, theme.card);
    setColour (juce::PopupMenu::textColourId, theme.cardInk);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, theme.accent);
    setColour (juce::PopupMenu::highlightedTextColourId, theme.onAccent);
    setColour (juce::AlertWindow::backgroundColourId, theme.card);
    setColour (juce::AlertWindow::textColourId, theme.cardInk);
    setColour (juce::AlertWindow::outlineColourId, theme.cardEdge);
    setColour (juce::TooltipWindow::backgroundColourId, theme.card);
    setColour (juce::TooltipWindow::textColourId, theme.cardInk);
    setColour (juce::TooltipWindow::outlineColourId, theme.cardEdge);
    setColour (juce::TextButton::buttonColourId, theme.key);
    setColour (juce::TextButton::textColourOffId, theme.cardInk);
    setColour (juce::ResizableWindow::backgroundColourId, theme.window);
}

// Only these exact, case-sensitive texts match; "Ok" or a translated label stays a plain key
// unless its component id is "primary".
bool LookAndFeel::isPrimary (const juce::Button& button)
{
    const auto text = button.getButtonText();
    return button.getComponentID() == "primary" || text == "OK" || text == "Save";
}

juce::MouseCursor LookAndFeel::getMouseCursorFor (juce::Component& component)
{
    // Every Button, toggles included, gets the pointing hand.
    if (dynamic_cast<juce::Button*> (&component) != nullptr)
        return juce::MouseCursor::PointingHandCursor;
    return juce::LookAndFeel_V4::getMouseCursorFor (component);
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // A colour the button was given itself wins over the theme's (the notices card's accent Close).
    const bool own = button.isColourSpecified (juce::TextButton::buttonColourId);
    // A button with its own colour is handled as primary: it gets a brightened hover and a darker
    // outline instead of keyHover and cardEdge.
    const bool primary = own || isPrimary (button);
    const auto base = own ? button.findColour (juce::TextButton::buttonColourId) : primary ? theme.accent : theme.key;
    auto fill = base;
    if (shouldDrawButtonAsDown)
        fill = base.darker (0.15f);
    else if (shouldDrawButtonAsHighlighted)
        fill = primary ? base.brighter (0.1f) : theme.keyHover;

    const auto bounds = button.getLocalBounds().toFloat();
    // Inset by one pixel so the 1-pixel outline is not clipped at the edges, but by no more than
    // half the size, so a 1-pixel-wide button shrinks to zero width instead of going negative.
    const auto box =
        bounds.reduced (std::min (1.0f, 0.5f * bounds.getWidth()), std::min (1.0f, 0.5f * bounds.getHeight()));
    g.setColour (fill);
    g.fillRoundedRectangle (box, theme.corner);
    g.setColour (primary ? base.darker (0.25f) : theme.cardEdge);
    g.drawRoundedRectangle (box, theme.corner, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Height is 55% of the button's, capped at 15 scaled pixels: a 24-pixel button at scale 1 gets
    // 13.2, a 40-pixel one gets 15.
    return theme.font (std::min (0.55f * static_cast<float> (buttonHeight), 15.0f * scale), theme.bold);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // As with the fill, a text colour the button was given itself wins over the primary and plain
    // inks.
    const auto ownInk = button.isColourSpecified (juce::TextButton::textColourOffId);
    g.setColour (ownInk ? button.findColour (juce::TextButton::textColourOffId)
                        : isPrimary (button) ? theme.onAccent
                                             : theme.cardInk);
    // One line only; drawFittedText shrinks the text to fit inside the 6 by 2 inset.
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (6, 2), juce::Justification::centred, 1);
}

//==============================================================================
void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (theme.card);
    // The outline runs half a pixel inside the card so its 1-pixel line falls on pixel centres.
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (theme.cardEdge);
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, bounds.getWidth() - 1.0f,
                            bounds.getHeight() - 1.0f, 8.0f, 1.0f);
    g.setColour (theme.accent);
    // A short accent bar 6 pixels above the text area, at a fixed x of 20 and 28 wide; unlike the
    // fonts it does not follow scale.
    g.fillRect (20.0f, static_cast<float> (textArea.getY() - 6), 28.0f, 2.0f);
    g.setColour (theme.cardInk);
    textLayout.draw (g, textArea.toFloat());
}

int LookAndFeel::getAlertBoxWindowFlags()
{
    // Only the taskbar flag is requested; no other window style flags are set for alert windows.
    return juce::ComponentPeer::windowAppearsOnTaskbar;
}

juce::Font LookAndFeel::getAlertWindowTitleFont()
{
    return theme.font (17.0f * scale, true);
}
juce::Font LookAndFeel::getAlertWindowMessageFont()
{
    return theme.font (15.0f * scale, false);
}
juce::Font LookAndFeel::getAlertWindowFont()
{
    return theme.font (14.0f * scale, false);
}

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (theme.card);
    g.setColour (theme.cardEdge);
    g.drawRect (0, 0, width, height, 1);
}

int LookAndFeel::getPopupMenuBorderSize()
{
    // Rounded to whole pixels: 6 at scale 1, 9 at scale 1.5.
    return juce::roundToInt (6.0f * scale);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return theme.font (15.0f * scale, false);
}

juce::Font LookAndFeel::sectionHeaderFont() const
{
    // Also used by getIdealPopupMenuItemSize to measure headers, so drawing and sizing use the
    // same font.
    return theme.font (11.5f * scale, true).withExtraKerningFactor (0.12f);
}

void LookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                             int& idealWidth, int& idealHeight)
{
    const auto s = scale;
    if (isSeparator)
    {
        // The separator width is a fixed 50 and does not follow scale.
        idealWidth = 50;
        idealHeight = juce::roundToInt (9.0f * s);
    }
    else if (standardMenuItemHeight < 0)
    {
        // A negative standard height gets the section-header sizing: at scale 1 the height rounds
        // to 16, and the width measures the upper-cased text in the header font, as
        // drawSectionHeader paints it.
        idealHeight = juce::roundToInt (24.0f * s * 2.0f / 3.0f);
        idealWidth =
            juce::roundToInt ((sectionHeaderFont().getStringWidthFloat (text.toUpperCase()) + 30.0f * s) * 0.8f);
    }
    else
    {
        // A zero standard height falls back to 28 scaled pixels; the width is measured in the bold
        // font because ticked items draw bold, plus room for the tick column, chevron and padding.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (28.0f * s);
        idealWidth = juce::roundToInt (theme.font (15.0f * s, true).getStringWidthFloat (text) + 71.0f * s);
    }
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable*, const juce::Colour*)
{
    const auto s = scale;
    const auto bounds = area.toFloat();

    if (isSeparator)
    {
        g.setColour (theme.rule);
        g.fillRect (bounds.getX() + 10.0f * s, bounds.getCentreY() - 0.5f,
                    std::max (0.0f, bounds.getWidth() - 20.0f * s), 1.0f);
        return;
    }

    auto r = bounds.reduced (3.0f * s, 1.0f);
    if (isActive && isHighlighted)
    {
        g.setColour (theme.accent);
        g.fillRoundedRectangle (r, 4.0f * s);
    }

    // Disabled items always take the dim ink, and the accent fill above is drawn only for active
    // items.
    const auto ink = isActive ? (isHighlighted ? theme.onAccent : theme.cardInk) : theme.cardInkDim;

    auto textArea = r;
    // The tick column is reserved on every item, ticked or not, so all texts start at the same x.
    const auto column = textArea.removeFromLeft (std::min (r.getWidth(), 22.0f * s));
    if (isTicked)
    {
        g.setColour (isHighlighted && isActive ? theme.onAccent : theme.accent);
        g.fillEllipse (juce::Rectangle<float> (7.0f * s, 7.0f * s).withCentre (column.getCentre()));
    }

    if (hasSubMenu)
    {
        // The chevron column is taken from the right only for items with a submenu, narrowing the
        // text area.
        const auto chevronColumn = textArea.removeFromRight (std::min (textArea.getWidth(), 24.0f * s));
        const auto m = r.getCentreY();
        // The chevron sits 3 scaled pixels left of its column's centre: with a 24-pixel column at
        // scale 1, c lands 9 pixels into it.
        const auto c = chevronColumn.getX() + std::max (chevronColumn.getWidth() - 6.0f * s, 0.0f) / 2.0f;
        juce::Path chevron;
        chevron.startNewSubPath (c - 2.5f * s, m - 4.5f * s);
        chevron.lineTo (c + 2.5f * s, m);
        chevron.lineTo (c - 2.5f * s, m + 4.5f * s);
        g.setColour (ink);
        g.strokePath (chevron,
                      juce::PathStrokeType (1.6f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (ink);
    // Ticked items are drawn bold as well as marked with the dot.
    g.setFont (theme.font (15.0f * s, isTicked));
    // drawFittedText may squeeze the text to 90% width before it truncates it.
    g.drawFittedText (text, textArea.reduced (2.0f * s, 0.0f).toNearestInt(), juce::Justification::centredLeft, 1,
                      0.9f);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setFont (theme.font (13.0f * s, false));
        g.setColour (ink.withMultipliedAlpha (0.7f));
        // The shortcut is drawn right-aligned in the same area as the item text.
        g.drawText (shortcutKeyText, textArea.reduced (6.0f * s, 0.0f), juce::Justification::centredRight, true);
    }
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    const auto s = scale;
    auto box = area.toFloat();
    // Insets the header box by 21 scaled pixels on the left, 6 on top, 3 on the right and 2 at the
    // bottom, each clamped at zero so a small area gives an empty box.
    box = juce::Rectangle<float> (box.getX() + 21.0f * s, box.getY() + 6.0f * s,
                                  std::max (0.0f, box.getWidth() - 21.0f * s - 3.0f * s),
                                  std::max (0.0f, box.getHeight() - 6.0f * s - 2.0f * s));
    g.setFont (sectionHeaderFont());
    g.setColour (theme.cardInkDim);
    g.drawText (sectionName.toUpperCase(), box, juce::Justification::centredLeft, false);
}

void LookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    g.fillAll (theme.card);
    const auto cx = 0.5f * static_cast<float> (width), cy = 0.5f * static_cast<float> (height);
    // The sign of d flips the triangle: its base lies at cy - d and its apex at cy + d, so the up
    // arrow points up.
    const auto d = isScrollUpArrow ? -2.5f : 2.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - 5.0f, cy - d, cx + 5.0f, cy - d, cx, cy + d);
    g.setColour (theme.cardInkDim);
    g.fillPath (arrow);
}

//==============================================================================
juce::TextLayout LookAndFeel::tooltipLayout (const juce::String& text) const
{
    // Text without a line break yields the whole text as title and an empty rest, and the second
    // part is skipped.
    const auto title = text.upToFirstOccurrenceOf ("\n", false, false);
    const auto rest = text.fromFirstOccurrenceOf ("\n", false, false);

    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (title, theme.font (13.0f * scale, true), theme.cardInk);
    if (text.containsChar ('\n'))
        attributed.append ("\n" + rest, theme.font (12.5f * scale, false), theme.cardInkDim);

    juce::TextLayout layout;
    // Wraps at 300 scaled pixels; getWidth of the result can be narrower when the text is short.
    layout.createLayout (attributed, 300.0f * scale);
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText);
    // Pads the layout by 10 on each side and 7 above and below, the same insets drawTooltip uses,
    // so box and text agree.
    const auto w = static_cast<int> (std::ceil (layout.getWidth() + 20.0f));
    const auto h = static_cast<int> (std::ceil (layout.getHeight() + 14.0f));

    // The box opens away from the half of the parent the pointer is in: in the right half it ends
    // 12 pixels left of the pointer, in the bottom half 6 pixels above it.
    auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 12;
    auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 18;

    // Kept inside the parent; a box larger than the parent starts at its edge and is cut to it.
    x = std::max (parentArea.getX(), std::min (x, parentArea.getRight() - w));
    y = std::max (parentArea.getY(), std::min (y, parentArea.getBottom() - h));
    return {x, y, std::min (w, parentArea.getWidth()), std::min (h, parentArea.getHeight())};
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    g.setColour (theme.card);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (theme.cardEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 4.0f, 1.0f);
    // The layout is rebuilt from the text on every paint, with the same fonts and wrap width used
    // for the bounds.
    tooltipLayout (text).draw (g, {10.0f, 7.0f, std::max (0.0f, w - 20.0f), std::max (0.0f, h - 14.0f)});
}

} // namespace orvane::hw
