/*
 * Draws the top bar and turns clicks on its keys into named events. The key list is built from
 * kKeyTable in the constructor. resized() gives each key an area, paint() draws only keys that
 * have an area, and keyAt() hit-tests those same areas, so a key left with an empty area is both
 * invisible and unclickable. What the keys show (undo availability, the compare slot, the learn
 * banner, the preset name) is read from owner-set members each time the bar paints. The hovered
 * key's name drives the tooltip, the cursor and the highlight.
 */
#include "client/hw/editor/HwMenuBar.h"

#include <cmath>

namespace orvane::hw
{

namespace
{

// Each entry pairs a key name with its tooltip. The names are the strings passed to onKeyPressed
// and matched in resized, paintKey and paintIcon, so a renamed entry must be renamed there as
// well.
const std::pair<const char*, const char*> kKeyTable[] = {
    {"MENU", "Menu: reset, preset files, MIDI learn, updates, manual"},
    {"SAVE", "Save preset"},
    {"PRESET", "Presets"},
    {"PREV", "Previous preset"},
    {"NEXT", "Next preset"},
    {"A", "Edit setting A"},
    {"B", "Edit setting B"},
    {"COPY", "A>B: copy setting A over setting B"},
    {"UNDO", "Undo (Ctrl+Z)"},
    {"REDO", "Redo (Ctrl+Shift+Z)"},
    {"VIEW", "Show / hide the display and advanced controls"},
    {"MIDI", "MIDI: learn, clear all (or right-click any control)"},
    {"SETTINGS", "Settings: window size, MIDI, notices, about"},
    {"HELP", "Manual"},
};

// A zero width or height marks a key that has not been placed.
bool hasArea (juce::Rectangle<float> r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

// Half-pixel inset for 1 px strokes: (10, 4, 34, 22) becomes (10.5, 4.5, 33, 21).
juce::Rectangle<float> inset (juce::Rectangle<float> r)
{
    return {r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
            juce::jmax (r.getHeight() - 1.0f, 0.0f)};
}

// Rounded joints and end caps for every icon stroke.
juce::PathStrokeType stroke (float width)
{
    return {width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}

} // namespace

MenuBar::MenuBar (LookAndFeel& lookAndFeelToUse, juce::Image wordmarkImage, juce::String modelName)
    : lookAndFeel (lookAndFeelToUse)
    , wordmark (std::move (wordmarkImage))
    , model (std::move (modelName))
{
    // Areas start empty, so no key is drawn or clickable until resized runs.
    for (const auto& [name, tip] : kKeyTable)
        keys.push_back ({name, tip, {}});
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

const juce::StringArray& MenuBar::keyNames()
{
    // Built once, on the first call, in table order, and shared by every bar.
    static const juce::StringArray names = []
    {
        juce::StringArray list;
        for (const auto& entry : kKeyTable)
            list.add (entry.first);
        return list;
    }();
    return names;
}

juce::Rectangle<float> MenuBar::keyArea (const juce::String& name) const
{
    // Returns the first key with that name; an unknown name gives an empty rectangle.
    for (const auto& key : keys)
        if (key.name == name)
            return key.area;
    return {};
}

juce::String MenuBar::keyAt (juce::Point<float> point) const
{
    // Bounds are half-open, so a point on a key's right or bottom edge misses it; unplaced keys
    // are skipped.
    for (const auto& key : keys)
        if (hasArea (key.area) && point.x >= key.area.getX() && point.x < key.area.getRight() &&
            point.y >= key.area.getY() && point.y < key.area.getBottom())
            return key.name;
    return {};
}

juce::String MenuBar::getTooltip()
{
    // Returns the tooltip of the hovered key, or empty when the pointer is over no key.
    for (const auto& key : keys)
        if (key.name == hovered)
            return key.tip;
    return {};
}

void MenuBar::mouseMove (const juce::MouseEvent& event)
{
    const auto now = keyAt (event.position);
    // The cursor changes and repaint happen only when the hovered key changes, not on every move.
    if (now == hovered)
        return;

    hovered = now;
    setMouseCursor (hovered.isEmpty() ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    repaint();
}

void MenuBar::mouseExit (const juce::MouseEvent&)
{
    // Leaving the bar clears the highlight and the tooltip.
    hovered.clear();
    repaint();
}

void MenuBar::mouseDown (const juce::MouseEvent& event)
{
    const auto name = keyAt (event.position);
    // Clicks between keys, or with no handler set, are ignored.
    if (name.isNotEmpty() && onKeyPressed)
        onKeyPressed (name);
}

void MenuBar::resized()
{
    const auto& theme = lookAndFeel.theme;
    const auto barWidth = (float) getWidth();
    const auto barHeight = (float) getHeight();
    // Keys use the theme height but leave at least 5 px above and below: a 36 px bar with
    // keyHeight 28 gives 26 px keys at top 5.
    const auto keyHeight = juce::jmin (barHeight - 10.0f, theme.keyHeight);
    const auto keyTop = (barHeight - keyHeight) / 2.0f;

    // The wordmark is scaled to 10.5 px high, keeping its aspect; an invalid or zero-height image
    // gets zero width.
    const auto wordmarkWidth = wordmark.isValid() && wordmark.getHeight() > 0
                                   ? (float) wordmark.getWidth() * 10.5f / (float) wordmark.getHeight()
                                   : 0.0f;
    wordmarkArea = {theme.sideMargin, (barHeight - 10.5f) / 2.0f, wordmarkWidth, 10.5f};

    // The brand block fits the wider of the model and kind strings, measured in the fonts
    // paintBrand draws them with, so the two places must change together.
    const auto modelWidth =
        theme.font (18.5f, true).withExtraKerningFactor (0.075f).getStringWidthFloat (model.toUpperCase());
    const auto kindWidth =
        kind.isEmpty()
            ? 0.0f
            : theme.font (7.4f, false).withExtraKerningFactor (0.3f).getStringWidthFloat (kind.toUpperCase());
    brandArea = {wordmarkArea.getRight() + 26.0f, keyTop - 3.0f, juce::jmax (modelWidth, kindWidth) + 4.0f,
                 keyHeight + 6.0f};

    auto place = [&] (const juce::String& name, float x, float width)
    {
        for (auto& key : keys)
            if (key.name == name)
                key.area = {x, keyTop, width, keyHeight};
    };

    // Right-hand keys, placed leftwards from the margin.
    auto right = barWidth - theme.sideMargin;
    // Each call takes its width off the running right edge, then the gap before the next key to
    // its left.
    auto placeLeftwards = [&] (const char* name, float width, float gapAfter)
    {
        right -= width;
        place (name, right, width);
        right -= gapAfter;
    };
    // From the right margin inwards: HELP, SETTINGS, MIDI, VIEW, REDO, UNDO, COPY, B, A.
    placeLeftwards ("HELP", 30.0f, 4.0f);
    placeLeftwards ("SETTINGS", 30.0f, 20.0f);
    placeLeftwards ("MIDI", 64.0f, 10.0f);
    // Without displays, VIEW gets an empty area, which hides it and leaves no gap where it would
    // go.
    if (hasDisplays)
        placeLeftwards ("VIEW", 36.0f, 20.0f);
    else
        for (auto& key : keys)
            if (key.name == "VIEW")
                key.area = {};
    placeLeftwards ("REDO", 34.0f, 4.0f);
    placeLeftwards ("UNDO", 34.0f, 20.0f);
    placeLeftwards ("COPY", 46.0f, 4.0f);
    placeLeftwards ("B", 34.0f, 4.0f);
    placeLeftwards ("A", 34.0f, 0.0f);

    // The preset group sits centred between the brand block and "A", never closer than 24 px to the brand.
    const auto brandRight = brandArea.getRight();
    const auto aX = keyArea ("A").getX();
    // The preset window width is the brand-to-A space less 206, held within 150 to 236. With the
    // brand ending at 200 and A at 700 that is 294, so it is capped to 236.
    const auto presetWidth = juce::jlimit (150.0f, 236.0f, aX - brandRight - 136.0f - 70.0f);
    // The 156 px covers MENU and SAVE before the window (34 + 4 + 34 + 10 = 82) and PREV and NEXT
    // after it (10 + 30 + 4 + 30 = 74).
    const auto groupWidth = presetWidth + 156.0f;
    // Continuing the example, the 392 px group centred on 450 starts at 254, which is above the
    // 224 minimum, so it stays.
    const auto groupX = juce::jmax ((brandRight + aX) / 2.0f - groupWidth / 2.0f, brandRight + 24.0f);
    place ("MENU", groupX, 34.0f);
    place ("SAVE", groupX + 38.0f, 34.0f);
    place ("PRESET", groupX + 82.0f, presetWidth);
    place ("PREV", groupX + 82.0f + presetWidth + 10.0f, 30.0f);
    place ("NEXT", groupX + 82.0f + presetWidth + 10.0f + 34.0f, 30.0f);
}

void MenuBar::paint (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto bounds = getLocalBounds().toFloat();

    // Vertical gradient from the theme bar colour down to a darker shade, with a 1 px edge line
    // along the bottom.
    g.setGradientFill (
        juce::ColourGradient::vertical (theme.menuBar, 0.0f, theme.menuBar.darker (0.45f), bounds.getHeight()));
    g.fillAll();
    g.setColour (theme.menuBarEdge);
    g.fillRect (0.0f, bounds.getHeight() - 1.0f, bounds.getWidth(), 1.0f);

    if (wordmark.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (wordmark, wordmarkArea, juce::RectanglePlacement::centred);
    }

    g.setColour (juce::Colours::white.withAlpha (0.14f));
    // A 1 px divider sits 13 px right of the wordmark, 26 px tall and vertically centred.
    g.fillRect (wordmarkArea.getRight() + 13.0f - 0.5f, (bounds.getHeight() - 26.0f) / 2.0f, 1.0f, 26.0f);

    paintBrand (g);

    // Unplaced keys are skipped, matching keyAt.
    for (const auto& key : keys)
        if (hasArea (key.area))
            paintKey (g, key);
}

void MenuBar::paintBrand (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto modelFont = theme.font (18.5f, true).withExtraKerningFactor (0.075f);

    g.setColour (theme.ink);
    g.setFont (modelFont);
    // Without a kind line, the model name fills the block. Otherwise the name takes the top 62%
    // and the kind starts below 66%.
    if (kind.isEmpty())
    {
        g.drawText (model.toUpperCase(), brandArea, juce::Justification::centredLeft, false);
        return;
    }

    const auto h = brandArea.getHeight();
    g.drawText (model.toUpperCase(), brandArea.withHeight (h * 0.62f), juce::Justification::bottomLeft, false);
    g.setColour (theme.inkDim);
    g.setFont (theme.font (7.4f, false).withExtraKerningFactor (0.3f));
    g.drawText (kind.toUpperCase(), brandArea.withTrimmedTop (h * 0.66f), juce::Justification::topLeft, false);
}

void MenuBar::paintPresetWindow (juce::Graphics& g, const Key& key)
{
    const auto& theme = lookAndFeel.theme;
    const auto r = key.area;
    // A non-empty banner takes over the preset window: the border and text switch to the learn
    // colour, and neither the preset name nor the chevron is drawn.
    const auto banner = askString (learnBanner);

    g.setColour (juce::Colour (0xff0a0b0d));
    g.fillRoundedRectangle (r, theme.corner);
    g.setColour (banner.isNotEmpty()   ? theme.learn
                 : hovered == key.name ? juce::Colours::white.withAlpha (0.18f)
                                       : juce::Colours::black);
    g.drawRoundedRectangle (inset (r), theme.corner, 1.0f);

    auto inner =
        juce::Rectangle<float> (r.getX() + 12.0f, r.getY(), juce::jmax (r.getWidth() - 24.0f, 0.0f), r.getHeight());

    if (banner.isNotEmpty())
    {
        g.setColour (theme.learn);
        g.setFont (theme.font (9.5f, true).withExtraKerningFactor (0.06f));
        // The banner stays on one line and may be squeezed to 70% width.
        g.drawFittedText (banner, inner.toNearestInt(), juce::Justification::centred, 1, 0.7f);
        return;
    }

    // The chevron takes up to 10 px at the inner right end, and the name gets what remains.
    const auto chevronWidth = juce::jmin (inner.getWidth(), 10.0f);
    const auto cx = inner.getRight() - chevronWidth / 2.0f;
    const auto cy = r.getY() + r.getHeight() / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - 3.5f, cy - 1.5f);
    chevron.lineTo (cx, cy + 2.0f);
    chevron.lineTo (cx + 3.5f, cy - 1.5f);
    g.setColour (theme.keyInk.withAlpha (0.7f));
    g.strokePath (chevron, stroke (1.3f));

    const auto textArea = inner.withTrimmedRight (chevronWidth);
    const auto font = theme.font (10.0f, true).withExtraKerningFactor (0.08f);
    const auto name = askString (presetName).toUpperCase();
    g.setFont (font);

    // A name containing " / " is drawn in three runs with the separator dimmed. Only the first
    // occurrence splits; any later ones stay in full ink within the right-hand run.
    if (const auto split = name.indexOf (" / "); split >= 0)
    {
        juce::AttributedString runs;
        runs.setJustification (juce::Justification::centredLeft);
        runs.setWordWrap (juce::AttributedString::none);
        runs.append (name.substring (0, split), font, theme.ink);
        runs.append (" / ", font, theme.inkDim);
        runs.append (name.substring (split + 3), font, theme.ink);
        runs.draw (g, textArea);
        return;
    }

    g.setColour (theme.ink);
    g.drawFittedText (name, textArea.toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
}

void MenuBar::paintKey (juce::Graphics& g, const Key& key)
{
    // The preset key is a text window rather than a button, so it has its own painter.
    if (key.name == "PRESET")
    {
        paintPresetWindow (g, key);
        return;
    }

    const auto& theme = lookAndFeel.theme;
    const auto r = key.area;
    // Only UNDO and REDO can be disabled. A disabled key shows no hover, and its ink drops to 30%
    // alpha.
    const auto enabled = key.name == "UNDO" ? askFlag (canUndo) : key.name == "REDO" ? askFlag (canRedo) : true;
    // Without a compareSlot handler, slot 0 is assumed, so A is lit.
    const auto slot = compareSlot ? compareSlot() : 0;
    const auto lit = (key.name == "A" && slot == 0) || (key.name == "B" && slot == 1) ||
                     (key.name == "VIEW" && askFlag (displayOpen));

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // Drop shadow 2 px below the key.
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), theme.corner);

    const auto body = hovered == key.name && enabled ? theme.keyHover : theme.key;
    g.setGradientFill (juce::ColourGradient::vertical (body, r.getY(), body.darker (0.3f), r.getBottom()));
    g.fillRoundedRectangle (r, theme.corner);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (inset (r), theme.corner, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawLine (r.getX() + 4.0f, r.getY() + 1.0f, r.getRight() - 4.0f, r.getY() + 1.0f, 1.0f);

    auto ink = enabled ? theme.keyInk : theme.keyInk.withAlpha (0.3f);
    auto iconArea = r;

    // A, B and VIEW carry a lamp at the top. Their icon area moves down 3 px to clear it, and a
    // lit key's ink turns full.
    if (key.name == "A" || key.name == "B" || key.name == "VIEW")
    {
        g.setColour (lit ? theme.accent : juce::Colour (0xff3a3e44));
        g.fillRoundedRectangle (r.getX() + r.getWidth() / 2.0f - 6.0f, r.getY() + 3.75f, 12.0f, 2.5f, 1.2f);
        if (lit)
            ink = theme.ink;
        iconArea = {r.getX(), r.getY() + 3.0f, r.getWidth(), juce::jmax (r.getHeight() - 3.0f, 0.0f)};
    }

    paintIcon (g, key.name, ink, iconArea);

    if (key.name == "MIDI")
    {
        const auto learning = askFlag (learnMode);
        // While learn mode is on, the lamp's alpha follows a sine of the millisecond counter
        // between 0.3 and 1.0, with a period of about 785 ms. It moves only as often as the bar is
        // repainted.
        const auto pulse = 0.65f + 0.35f * (float) std::sin (juce::Time::getMillisecondCounterHiRes() * 0.008);
        g.setColour (learning ? theme.accent.withAlpha (juce::jlimit (0.0f, 1.0f, pulse)) : juce::Colour (0xff3a3e44));
        g.fillEllipse (r.getX() + 10.0f - 3.0f, r.getY() + r.getHeight() / 2.0f - 3.0f, 6.0f, 6.0f);
    }
}

void MenuBar::paintIcon (juce::Graphics& g, const juce::String& name, juce::Colour colour, juce::Rectangle<float> area)
{
    const auto& theme = lookAndFeel.theme;
    // Icon coordinates are offsets from the area's centre, so each icon stays centred at any key
    // size.
    const auto c = area.getCentre();
    g.setColour (colour);

    auto strokeThrough = [&] (std::initializer_list<juce::Point<float>> points, float width)
    {
        juce::Path path;
        auto first = true;
        for (auto p : points)
        {
            if (first)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
            first = false;
        }
        g.strokePath (path, stroke (width));
    };

    auto text = [&] (const juce::String& label, float height, juce::Rectangle<float> box)
    {
        g.setFont (theme.font (height, true).withExtraKerningFactor (0.1f));
        g.drawText (label, box, juce::Justification::centred, false);
    };

    if (name == "SAVE")
    {
        strokeThrough ({{c.x, c.y - 6.9f}, {c.x, c.y + 2.3f}}, 1.5f);
        strokeThrough ({{c.x - 4.14f, c.y - 1.84f}, {c.x, c.y + 2.3f}, {c.x + 4.14f, c.y - 1.84f}}, 1.5f);
        strokeThrough ({{c.x - 6.9f, c.y + 3.22f},
                        {c.x - 6.9f, c.y + 6.44f},
                        {c.x + 6.9f, c.y + 6.44f},
                        {c.x + 6.9f, c.y + 3.22f}},
                       1.5f);
    }
    else if (name == "MENU")
    {
        for (auto top : {c.y - 5.86f, c.y - 0.8f, c.y + 4.26f})
            g.fillRoundedRectangle (c.x - 6.9f, top, 13.8f, 1.6f, 0.8f);
    }
    else if (name == "PREV" || name == "NEXT")
    {
        const auto d = name == "PREV" ? 2.53f : -2.53f;
        strokeThrough ({{c.x + d, c.y - 5.06f}, {c.x - d, c.y}, {c.x + d, c.y + 5.06f}}, 1.7f);
    }
    else if (name == "UNDO" || name == "REDO")
    {
        const auto undo = name == "UNDO";
        const auto pi = juce::MathConstants<float>::pi;
        juce::Path arc;
        // UNDO's arc and arrowhead sit on the left; REDO mirrors them to the right.
        arc.addCentredArc (c.x, c.y + 1.38f, 5.98f, 5.06f, 0.0f, undo ? -pi / 2.0f : pi / 2.0f,
                           undo ? 3.0f * pi / 4.0f : -3.0f * pi / 4.0f, true);
        g.strokePath (arc, stroke (1.5f));

        const auto d = undo ? c.x - 5.98f : c.x + 5.98f;
        juce::Path head;
        head.addTriangle (d - 3.22f, c.y - 0.46f, d + 3.22f, c.y - 0.46f, d, c.y + 4.14f);
        g.fillPath (head);
    }
    else if (name == "VIEW")
    {
        const juce::Rectangle<float> screen (c.x - 8.28f, c.y - 6.52f, 16.56f, 11.04f);
        g.drawRoundedRectangle (screen, 1.5f, 1.3f);
        const auto x0 = screen.getX();
        const auto m = screen.getY() + 5.52f;
        strokeThrough (
            {{x0 + 2.5f, m + 1.5f}, {x0 + 6.624f, m - 1.5f}, {x0 + 9.936f, m + 0.5f}, {x0 + 14.06f, m - 2.0f}}, 1.1f);
        g.fillRect (c.x - 3.22f, screen.getY() + 12.64f, 6.44f, 1.2f);
    }
    else if (name == "SETTINGS")
    {
        juce::Path gear;
        // Gear outline: 16 teeth positions alternate between outer radius 7.13 and inner radius
        // 5.29. Each is drawn as two corners 0.18 rad apart on either side, going clockwise from
        // the top.
        for (int j = 0; j < 16; ++j)
        {
            const auto a = (float) j * juce::MathConstants<float>::twoPi / 16.0f;
            const auto r = j % 2 == 0 ? 7.13f : 5.29f;
            for (auto corner : {a - 0.18f, a + 0.18f})
            {
                const juce::Point<float> p (c.x + r * std::sin (corner), c.y - r * std::cos (corner));
                if (j == 0 && corner < a)
                    gear.startNewSubPath (p);
                else
                    gear.lineTo (p);
            }
        }
        gear.closeSubPath();
        gear.addEllipse (c.x - 2.53f, c.y - 2.53f, 5.06f, 5.06f);
        // Even-odd filling turns the centre circle into a hole.
        gear.setUsingNonZeroWinding (false);
        g.fillPath (gear);
    }
    else if (name == "COPY")
    {
        text (juce::String::fromUTF8 ("A\xe2\x80\xba"
                                      "B"),
              9.5f, area);
    }
    else if (name == "HELP")
    {
        text ("?", 12.0f, area);
    }
    else if (name == "MIDI")
    {
        // MIDI's text is shifted 14 px right to clear the lamp that paintKey draws at its left.
        text (name, 9.5f, area.withTrimmedLeft (14.0f));
    }
    else
    {
        // Any other key is drawn as its own name.
        text (name, 9.5f, area);
    }
}

} // namespace orvane::hw
