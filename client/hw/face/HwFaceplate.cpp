/*
 * Draws a unit's front panel as a component: a photograph scaled to the component width, or a
 * drawn placeholder plate when no photograph loads, with brand badges or text zones on top and one
 * child FaceControl per layout control. The ink pickers read layout rectangles as photograph
 * pixels, while drawing and control placement scale them by factor() into component pixels. The
 * constructor loads the photograph first, because badge inks and each control's setup depend on
 * it. Badges are built as stacks of parts that both paintBadge and placeBadge walk, so the
 * measured places match the drawn ones. Learn marks are painted last, over the children, from the
 * host's armed parameter and learn mode.
 */
#include "client/hw/face/HwFaceplate.h"

#include "client/hw/face/HwFaceGeometry.h"
#include "client/hw/face/HwImageScaling.h"

#include "client/hw/processor/HwProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvane::hw
{

namespace
{
using Kind = ControlSpec::Kind;

// A negative width or height is clamped to zero before rounding, so a box grown or shrunk by the
// callers never gets a negative size.
juce::Rectangle<int> roundedRect (float x, float y, float w, float h)
{
    return {roundEven (x), roundEven (y), roundEven (juce::jmax (0.0f, w)), roundEven (juce::jmax (0.0f, h))};
}

// Position and size are scaled alike, which maps layout coordinates to component pixels when k is
// factor().
juce::Rectangle<float> scaledRect (juce::Rectangle<float> r, float k)
{
    return {r.getX() * k, r.getY() * k, r.getWidth() * k, r.getHeight() * k};
}

// Any alignment other than "center" or "right" falls back to left.
juce::Justification horizontalOf (const juce::String& align)
{
    if (align == "center")
        return juce::Justification::centred;
    if (align == "right")
        return juce::Justification::centredRight;
    return juce::Justification::centredLeft;
}

// Ink with perceived brightness under 0.5 picks brandWordmarkInk, any brighter ink picks
// brandWordmark, so the mark follows the same light-or-dark choice as the text beside it.
juce::Image wordmarkFor (juce::Colour ink)
{
    return ink.getPerceivedBrightness() < 0.5f ? brandWordmarkInk() : brandWordmark();
}

// Layout fields mark "unset" with a negative number; zero counts as set, so a 0 opacity or
// fraction is kept rather than replaced by the fallback.
float orDefault (float value, float fallback)
{
    return value >= 0.0f ? value : fallback;
}

//==============================================================================
// A badge is a vertical stack of parts, each a height, a gap above it and a way to draw itself.
struct BadgePart
{
    // Vertical space the part takes in the stack, in component pixels.
    float height = 0.0f;
    // Space left above the part before it is drawn; it also counts towards the stack's total
    // height.
    float gap = 0.0f;
    // Reported by placeBadge alongside the part's strip; a wordmark part reports its own height
    // here.
    float fontHeight = 0.0f;
    // Draws the part into the strip it is handed; the lambdas capture by value, so they do not
    // depend on the badge or strings they were built from.
    std::function<void (juce::Graphics&, juce::Rectangle<float>)> draw;
};

// The condensed typeface is used only when the badge names the theme's condensed family and the
// wanted weight of that typeface is loaded; any other case goes to theme.font.
juce::Font badgeFont (const FaceLayout::Badge& b, const Theme& theme, float height, bool bold)
{
    if (b.font.isNotEmpty() && b.font == theme.condensedFamily)
        if (auto typeface = bold ? theme.condensedBold : theme.condensed; typeface != nullptr)
            return juce::Font (typeface).withHeight (height);
    return theme.font (height, bold);
}

BadgePart textPart (const FaceLayout::Badge& b, const Theme& theme, const juce::String& text, float size, bool bold,
                    float kerning, float alpha, float gap)
{
    // The font is 1.3 times the strip height, so the drawing box below is grown by 2 pixels above
    // and below, and drawFittedText may squeeze one line down to 0.6 of its width before it gives
    // up.
    const auto font = badgeFont (b, theme, 1.3f * size, bold).withExtraKerningFactor (kerning);
    const auto colour = b.ink.withAlpha (alpha);
    const auto justification = horizontalOf (b.align);
    return {size, gap, font.getHeight(),
            [=] (juce::Graphics& g, juce::Rectangle<float> area)
            {
                g.setColour (colour);
                g.setFont (font);
                g.drawFittedText (
                    text, roundedRect (area.getX(), area.getY() - 2.0f, area.getWidth(), area.getHeight() + 4.0f),
                    justification, 1, 0.6f);
            }};
}

BadgePart wordmarkPart (const FaceLayout::Badge& b, float height)
{
    const auto image = wordmarkFor (b.ink);
    const auto opacity = orDefault (b.opacity, 0.86f);
    const auto align = b.align;
    return {height, 0.0f, height,
            [=] (juce::Graphics& g, juce::Rectangle<float> area)
            {
                if (!image.isValid())
                    return;
                // The mark is scaled to the strip height, then capped at the strip width, and its
                // height follows the image aspect; jmax keeps a zero-sized image from dividing by
                // zero. Example: a 400 by 100 image in a 200 by 13 strip gives dw = min(52, 200) =
                // 52 and dh = 13.
                const auto dw = juce::jmin (static_cast<float> (image.getWidth()) * area.getHeight() /
                                                static_cast<float> (juce::jmax (image.getHeight(), 1)),
                                            area.getWidth());
                const auto dh =
                    static_cast<float> (image.getHeight()) * dw / static_cast<float> (juce::jmax (image.getWidth(), 1));
                const auto x = align == "center"  ? area.getCentreX() - 0.5f * dw
                               : align == "right" ? area.getRight() - dw
                                                  : area.getX();
                // Opacity stays set on the Graphics, so it is put back to 1 after the image for
                // whatever is drawn next.
                g.setOpacity (opacity);
                g.drawImage (image, juce::Rectangle<float> (x, area.getCentreY() - 0.5f * dh, dw, dh));
                g.setOpacity (1.0f);
            }};
}

BadgePart inlinePart (const FaceLayout::Badge& b, const Theme& theme, const juce::String& name,
                      const juce::String& description, float r_h)
{
    // Name and tagline share one line: the name at l (55 % of the badge height by default, at most
    // 26), the tagline at 0.82 of that size and not bold. Example: a 20-pixel badge gives l = 11,
    // so the fonts are 14.3 and about 11.7 high, with a 7.7-pixel gap between the texts.
    const auto l = juce::jmin (orDefault (b.nameFrac, 0.55f) * r_h, 26.0f);
    const auto kerning = orDefault (b.spacing, 0.14f);
    const auto first = badgeFont (b, theme, 1.3f * l, true).withExtraKerningFactor (kerning);
    const auto second = badgeFont (b, theme, 0.82f * 1.3f * l, false).withExtraKerningFactor (kerning);
    const auto colour = b.ink.withAlpha (orDefault (b.opacity, 0.92f));
    const auto text1 = name.toUpperCase();
    const auto text2 = (b.taglineText.isNotEmpty() ? b.taglineText : description).toUpperCase();
    const auto align = b.align;
    return {l, 0.0f, first.getHeight(),
            [=] (juce::Graphics& g, juce::Rectangle<float> area)
            {
                // Widths are measured when drawing so that the pair can be aligned as one block of
                // total width; each text box gets 2 extra pixels of room.
                const auto w1 = first.getStringWidthFloat (text1);
                const auto w2 = second.getStringWidthFloat (text2);
                const auto gap = 0.7f * l;
                const auto total = w1 + gap + w2;
                const auto x = align == "center"  ? area.getCentreX() - 0.5f * total
                               : align == "right" ? area.getRight() - total
                                                  : area.getX();
                g.setColour (colour);
                g.setFont (first);
                g.drawText (text1, juce::Rectangle<float> (x, area.getY() - 2.0f, w1 + 2.0f, area.getHeight() + 4.0f),
                            juce::Justification::centredLeft, true);
                g.setFont (second);
                g.drawText (
                    text2,
                    juce::Rectangle<float> (x + w1 + gap, area.getY() - 2.0f, w2 + 2.0f, area.getHeight() + 4.0f),
                    juce::Justification::centredLeft, true);
            }};
}

std::vector<BadgePart> badgeParts (const FaceLayout::Badge& b, juce::Rectangle<float> r, const Theme& theme,
                                   const juce::String& name, const juce::String& description)
{
    // The tagline shows when it is forced with "true", or set to "auto" with a badge at least 28
    // pixels tall.
    const auto taglineOn = (b.tagline == "auto" && r.getHeight() >= 28.0f) || b.tagline == "true";
    const auto& kind = b.kind;
    const auto h = r.getHeight();
    std::vector<BadgePart> parts;

    // Kinds stack as follows: "wordmark" is the mark alone, "nameplate" is the mark, the name and
    // perhaps a tagline, "name" is the name and perhaps a tagline, and "text", "desc" and "inline"
    // are one part each. An unknown kind yields no parts and draws nothing.
    if (kind == "wordmark" || kind == "nameplate")
        parts.push_back (
            wordmarkPart (b, juce::jmin (orDefault (b.wordmarkFrac, kind == "nameplate" ? 0.16f : 0.6f) * h, 13.0f)));

    if (kind == "nameplate" || kind == "name")
    {
        // The fallback name size is smaller when something stacks with it. On a 40-pixel badge a
        // lone name gets min(32, 26) = 26, and a name over a tagline gets 13.6; a nameplate leaves
        // 0.11 of the height as a gap above its name.
        const auto fallback = kind == "nameplate" ? 0.3f : (taglineOn ? 0.34f : 0.8f);
        const auto size = juce::jmin (orDefault (b.nameFrac, fallback) * h, 26.0f);
        const auto alpha = orDefault (b.opacity, 0.9f);
        parts.push_back (textPart (b, theme, name.toUpperCase(), size, true, orDefault (b.spacing, 0.08f), alpha,
                                   kind == "nameplate" ? 0.11f * h : 0.0f));
        if (taglineOn)
        {
            // The tagline is 36 % of the name size but never under 5.6 pixels, sits 0.7 of its own
            // size below the name, and is faded to 85 % of the name's alpha. Example: a 13.6 name
            // gives t = max(4.9, 5.6) = 5.6 and a 3.92 gap, so the stack is 23.12 tall.
            const auto t = juce::jmax (0.36f * size, 5.6f);
            parts.push_back (textPart (b, theme,
                                       (b.taglineText.isNotEmpty() ? b.taglineText : description).toUpperCase(), t,
                                       false, 0.32f, 0.85f * alpha, 0.7f * t));
        }
    }

    if (kind == "text")
        parts.push_back (textPart (b, theme, b.text, juce::jmin (orDefault (b.textFrac, 0.42f) * h, 26.0f), true,
                                   orDefault (b.spacing, 0.12f), orDefault (b.opacity, 0.92f), 0.0f));

    // Description text is capped at 9 pixels, well below the 26 that the other text kinds allow.
    if (kind == "desc")
        parts.push_back (textPart (b, theme, description.toUpperCase(),
                                   juce::jmin (orDefault (b.descFrac, 0.42f) * h, 9.0f), false,
                                   orDefault (b.spacing, 0.24f), orDefault (b.opacity, 0.9f), 0.0f));

    if (kind == "inline")
        parts.push_back (inlinePart (b, theme, name, description, h));

    return parts;
}

float stackTop (const FaceLayout::Badge& b, juce::Rectangle<float> r, const std::vector<BadgePart>& parts)
{
    // Total includes every gap; "top" ignores it, "bottom" keeps 2 pixels clear of the lower edge,
    // and any other valign centres it. Example: a strip at y = 10 with height 40 and a 23.12 stack
    // starts at 30 - 11.56 = 18.44.
    auto total = 0.0f;
    for (const auto& part : parts)
        total += part.height + part.gap;
    if (b.valign == "top")
        return r.getY();
    if (b.valign == "bottom")
        return r.getBottom() - 2.0f - total;
    return r.getCentreY() - 0.5f * total;
}

void paintVerticalText (juce::Graphics& g, const FaceLayout::Badge& b, juce::Rectangle<float> r, const Theme& theme,
                        const juce::String& name, const juce::String& description)
{
    // With text set to "desc" the badge shows textValue, or the description when that is empty;
    // with any other setting it shows the name.
    const auto text = (b.text == "desc" ? (b.textValue.isNotEmpty() ? b.textValue : description) : name).toUpperCase();
    // The size comes from the badge width, because after the quarter turn the width becomes the
    // text's height.
    const auto height = juce::jmin (orDefault (b.textFrac, 0.42f) * r.getWidth(), 26.0f) * 1.3f;
    const auto c = r.getCentre();
    const juce::Graphics::ScopedSaveState saved (g);
    // The rotation is about the badge centre: "up" turns it a quarter turn anticlockwise, so the
    // text reads bottom to top, and any other direction turns it clockwise. The drawing box swaps
    // width and height about that centre so that, once rotated, it covers the badge; the saved
    // state undoes the transform on return.
    g.addTransform (juce::AffineTransform::rotation ((b.direction == "up" ? -90.0f : 90.0f) * degToRad, c.x, c.y));
    g.setColour (b.ink.withAlpha (orDefault (b.opacity, 0.9f)));
    g.setFont (badgeFont (b, theme, height, true).withExtraKerningFactor (orDefault (b.spacing, 0.18f)));
    g.drawFittedText (text,
                      roundedRect (c.x - 0.5f * r.getHeight(), c.y - 0.5f * r.getWidth(), r.getHeight(), r.getWidth()),
                      juce::Justification::centred, 1, 0.6f);
}

void paintEmblem (juce::Graphics& g, juce::Rectangle<float> r)
{
    // The emblem is a square on the shorter side, centred in the badge, with a gradient body, a
    // faint highlight just inside the top edge and a dark outline.
    const auto m = juce::jmin (r.getWidth(), r.getHeight());
    const auto q = juce::Rectangle<float> (m, m).withCentre (r.getCentre());
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFF1B1C1F), juce::Colour (0xFF0B0C0D), q));
    g.fillRoundedRectangle (q, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    // The highlight's y is rounded to a whole number so that the line lands at the same place at
    // every size.
    const auto lineY = static_cast<float> (roundEven (q.getY() + 1.0f));
    g.drawLine (q.getX() + 3.0f, lineY, q.getX() + m - 3.0f, lineY, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (q, 4.0f, 1.0f);

    if (const auto mark = brandMark(); mark.isValid())
    {
        // The mark spans 72 % of the square's width, and its height follows the image aspect.
        const auto w = 0.72f * m;
        const auto h = w * static_cast<float> (mark.getHeight()) / static_cast<float> (juce::jmax (1, mark.getWidth()));
        g.setOpacity (1.0f);
        g.drawImage (mark, juce::Rectangle<float> (w, h).withCentre (q.getCentre()));
    }
}

} // namespace

//==============================================================================
void paintBadge (juce::Graphics& g, const FaceLayout::Badge& b, juce::Rectangle<float> r, const Theme& theme,
                 const juce::String& name, const juce::String& description)
{
    // Vertical text and emblems draw themselves whole; every other kind goes through the part
    // stack, which placeBadge walks the same way.
    if (b.kind == "vtext")
        return paintVerticalText (g, b, r, theme, name, description);
    if (b.kind == "emblem")
        return paintEmblem (g, r);

    const auto parts = badgeParts (b, r, theme, name, description);
    auto y = stackTop (b, r, parts);
    for (const auto& part : parts)
    {
        // Gap first, then a strip of the full badge width at the part's height; placeBadge repeats
        // these steps, so the two loops must change together.
        y += part.gap;
        part.draw (g, {r.getX(), y, r.getWidth(), part.height});
        y += part.height;
    }
}

std::vector<BadgePlacement> placeBadge (const FaceLayout::Badge& b, juce::Rectangle<float> r, const Theme& theme,
                                        const juce::String& name, const juce::String& description)
{
    // The same walk as paintBadge, with the strips and font heights recorded instead of drawn;
    // vertical text and emblems have no parts, so they yield an empty list.
    std::vector<BadgePlacement> placed;
    if (b.kind == "vtext" || b.kind == "emblem")
        return placed;
    const auto parts = badgeParts (b, r, theme, name, description);
    auto y = stackTop (b, r, parts);
    for (const auto& part : parts)
    {
        y += part.gap;
        placed.push_back ({{r.getX(), y, r.getWidth(), part.height}, part.fontHeight});
        y += part.height;
    }
    return placed;
}

juce::Path learnMarkOutline (const FaceControl& control)
{
    const auto& spec = control.spec;
    const auto bounds = control.getBounds().toFloat();
    const auto extent = spec.artExtent();
    constexpr float gap = 3.0f;

    // A knob's ring sits on the knob itself, not on its film-strip frame (which holds its shadow).
    if ((spec.kind == ControlSpec::Kind::knob || spec.kind == ControlSpec::Kind::selector) && spec.radius > 0.0f &&
        extent.getWidth() > 0.0f)
    {
        // s maps art coordinates onto the control's bounds. Example: art 100 wide starting at x =
        // 50, bounds 200 wide: s = 2, an art centre at x = 100 lands 100 pixels into the bounds,
        // and a radius of 30 becomes a ring of 63.
        const auto s = bounds.getWidth() / extent.getWidth();
        const auto centre = bounds.getPosition() + (spec.centre - extent.getPosition()) * s;
        const auto radius = spec.radius * s + gap;
        juce::Path ring;
        ring.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
        return ring;
    }

    const auto box = bounds.expanded (gap);
    juce::Path frame;
    // The frame stands 3 pixels off the control, and its corner radius is a fifth of the shorter
    // side, at most 6.
    frame.addRoundedRectangle (box, juce::jmin (6.0f, 0.2f * juce::jmin (box.getWidth(), box.getHeight())));
    return frame;
}

void paintLearnMarks (juce::Graphics& g, const std::vector<FaceControl*>& controls, const FaceHost& host,
                      const Theme& theme)
{
    const auto armed = host.armedParam();
    const auto learn = host.isLearnMode();
    // With no armed parameter and learn mode off there is nothing to mark.
    if (armed.isEmpty() && !learn)
        return;

    // pulse swings between 0.5 and 1.0 with a period of about 1.05 seconds (2π / 0.006
    // milliseconds); it is read once per paint, so every mark in one paint shares it.
    const auto pulse = static_cast<float> (std::sin (juce::Time::getMillisecondCounterHiRes() * 0.006) * 0.25 + 0.75);

    for (auto* control : controls)
    {
        if (control == nullptr)
            continue;
        auto* parameter = control->getParameter();
        if (parameter == nullptr)
            continue;

        const auto outline = learnMarkOutline (*control);
        // The armed control gets a wide faint halo under a 2-pixel line, both pulsing, even when
        // learn mode is off; any other control with a parameter gets a steady dashed outline, and
        // only while learn mode is on.
        if (armed.isNotEmpty() && armed == parameter->getParameterID())
        {
            g.setColour (theme.learn.withAlpha (0.25f * pulse));
            g.strokePath (outline, juce::PathStrokeType (5.0f));
            g.setColour (theme.learn.withAlpha (0.95f * pulse));
            g.strokePath (outline, juce::PathStrokeType (2.0f));
        }
        else if (learn)
        {
            juce::Path dashed;
            const float dashes[]{5.0f, 4.0f};
            // The dash pattern is 5 pixels on and 4 off at 1.5 pixels wide; the dashed stroke
            // comes back as a shape, so it is filled rather than stroked.
            juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (theme.learn.withAlpha (0.7f));
            g.fillPath (dashed);
        }
    }
}

//==============================================================================
juce::Colour Faceplate::autoInk (const juce::Image& photograph, juce::Rectangle<float> r)
{
    const juce::Colour dark (0xFF1E1E20);
    if (!photograph.isValid())
        return dark;

    // The badge rectangle is read as photograph pixels. Example: (100, 50, 200, 40) gives an inner
    // box of 80 by 16 at (160, 62), and the scan runs over x 156 to 244 and y 58 to 82, clipped to
    // the image, skipping that box.
    const auto xi = roundEven (r.getX() + 0.3f * r.getWidth());
    const auto yi = roundEven (r.getY() + 0.3f * r.getHeight());
    const auto wi = roundEven (0.4f * r.getWidth());
    const auto hi = roundEven (0.4f * r.getHeight());
    const auto width = photograph.getWidth();
    const auto height = photograph.getHeight();

    // A ring 4 pixels wide around the middle 40 % of the badge: the surface the text will stand on.
    std::vector<float> lumas;
    const juce::Image::BitmapData pixels (photograph, juce::Image::BitmapData::readOnly);
    for (int y = juce::jmax (0, yi - 4); y <= juce::jmin (height - 1, yi + hi + 4); ++y)
        for (int x = juce::jmax (0, xi - 4); x <= juce::jmin (width - 1, xi + wi + 4); ++x)
        {
            if (x >= xi && x < xi + wi && y >= yi && y < yi + hi)
                continue;
            const auto c = pixels.getPixelColour (x, y);
            // Luma uses the Rec. 709 weights.
            lumas.push_back (0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue());
        }

    if (lumas.empty())
        return dark;
    // nth_element finds the median without a full sort; for an even count it takes the upper
    // middle value. A median above 0.5 means a light surface and gets the dark ink; anything else
    // gets the light ink.
    const auto middle = lumas.begin() + static_cast<std::ptrdiff_t> (lumas.size() / 2);
    std::nth_element (lumas.begin(), middle, lumas.end());
    return *middle > 0.5f ? dark : juce::Colour (0xFFEDEDEA);
}

Faceplate::Faceplate (Processor& p, FaceHost& h, const LookAndFeel& lf, const FaceSpec& faceSpec,
                      const FaceLayout& faceLayout)
    : processor (p)
    , host (h)
    , lookAndFeel (lf)
    , layout (faceLayout)
{
    // Without an image loader or an art name the background stays invalid, and paint then draws
    // the placeholder plate.
    if (faceSpec.image && layout.art.isNotEmpty())
        background = faceSpec.image (layout.art);

    // Inks are written into the faceplate's own copy of the layout, so autoInk sees the photograph
    // only because it was loaded just above.
    for (auto& badge : layout.badges)
        if (badge.inkAuto)
            badge.ink = autoInk (background, badge.rect);

    const auto meterFaceBadge =
        std::any_of (layout.badges.begin(), layout.badges.end(), [] (const auto& b) { return b.id == "meter_face"; });

    for (const auto& spec : layout.controls)
    {
        // Display specs get no child control.
        if (spec.kind == Kind::display)
            continue;

        auto control =
            std::make_unique<FaceControl> (processor, host, lookAndFeel, spec, background.isValid(), faceSpec.image);
        // A VU meter takes the ink wordmark and the zone's rectangle when its art overlaps a
        // "meter_face" zone by a positive area, and only while a badge with that id exists; if
        // several zones overlap it, the last one wins.
        if (spec.kind == Kind::vu && meterFaceBadge)
        {
            const auto extent = spec.artExtent();
            for (const auto& zone : layout.zones)
            {
                if (zone.id != "meter_face" || zone.rect.isEmpty() || extent.isEmpty())
                    continue;
                const auto overlap = zone.rect.getIntersection (extent);
                if (overlap.getWidth() > 0.0f && overlap.getHeight() > 0.0f)
                {
                    control->meterFaceLogo = brandWordmarkInk();
                    control->meterFaceZone = zone.rect;
                }
            }
        }
        // The component is added as a child before the vector takes ownership of it; the vector
        // keeps the controls alive for as long as the faceplate exists.
        addAndMakeVisible (*control);
        controls.push_back (std::move (control));
    }

    // Both the photograph and the placeholder cover every pixel.
    setOpaque (true);
}

Faceplate::~Faceplate()
{
    // The children are detached here, before the member vector destroys the controls.
    removeAllChildren();
}

float Faceplate::factor() const
{
    // Component width over layout width, or 1 when the layout has no width. Example: a 1900-wide
    // layout shown 950 wide gives 0.5.
    return layout.width > 0.0f ? static_cast<float> (getWidth()) / layout.width : 1.0f;
}

FaceControl* Faceplate::control (const juce::String& id) const
{
    // Linear search; the first control with the id wins, and nullptr means none.
    for (const auto& c : controls)
        if (c->spec.id == id)
            return c.get();
    return nullptr;
}

juce::Rectangle<float> Faceplate::areaOf (const ControlSpec& spec) const
{
    return scaledRect (spec.artExtent(), factor());
}

void Faceplate::feed (const UiFeed& uiFeed)
{
    for (const auto& c : controls)
        c->feed (uiFeed);
}

void Faceplate::resized()
{
    const auto k = factor();
    for (const auto& c : controls)
    {
        // The scale is set before setBounds, so the control already knows it when its own resize
        // runs; the bounds are rounded outwards to whole pixels.
        c->scale = k;
        c->setBounds (areaOf (c->spec).getSmallestIntegerContainer());
    }
}

juce::Colour Faceplate::finish() const
{
    if (!background.isValid())
        return lookAndFeel.theme.panel;

    const auto width = background.getWidth();
    const auto height = background.getHeight();
    // The panel colour is sampled in a band from 1/20 to 1/8 of the height and across the middle
    // three quarters of the width, in about 6 rows by 48 columns. Example: 1600 by 800 gives rows
    // 40 to 90 in steps of 10 and columns 200 to 1375 in steps of 25. An image under 8 rows tall
    // has an empty band and falls back to the theme panel colour.
    const auto y0 = height / 20;
    const auto y1 = height / 8;
    if (y1 <= y0)
        return lookAndFeel.theme.panel;

    const auto rowStep = juce::jmax ((y1 - y0) / 6, 1);
    const auto columnStep = juce::jmax (width / 64, 1);
    std::vector<juce::Colour> kept;
    const juce::Image::BitmapData pixels (background, juce::Image::BitmapData::readOnly);
    // Only nearly opaque pixels (alpha 201 or more) count, made fully opaque. The middle one by
    // perceived brightness is returned; the stable sort keeps ties in scan order, so the pick is
    // the same on every call.
    for (int y = y0; y < y1; y += rowStep)
        for (int x = width / 8; x < 7 * width / 8; x += columnStep)
            if (const auto c = pixels.getPixelColour (x, y); c.getAlpha() >= 201)
                kept.push_back (c.withAlpha (static_cast<juce::uint8> (255)));

    if (kept.empty())
        return lookAndFeel.theme.panel;
    std::stable_sort (kept.begin(), kept.end(),
                      [] (juce::Colour a, juce::Colour b)
                      { return a.getPerceivedBrightness() < b.getPerceivedBrightness(); });
    return kept[kept.size() / 2];
}

juce::Colour Faceplate::inkFor (juce::Rectangle<float> r) const
{
    if (!background.isValid())
        return lookAndFeel.theme.panelInk;

    const juce::Colour darkInk (0xFF222326);
    const auto width = static_cast<float> (background.getWidth());
    const auto height = static_cast<float> (background.getHeight());
    // The rectangle is clipped to the photograph first; one lying wholly outside it gets dark ink.
    const auto fx0 = juce::jmax (r.getX(), 0.0f);
    const auto fy0 = juce::jmax (r.getY(), 0.0f);
    const auto fw = juce::jmin (width, r.getRight()) - fx0;
    const auto fh = juce::jmin (height, r.getBottom()) - fy0;
    if (fw < 0.0f || fh < 0.0f)
        return darkInk;

    const auto x0 = roundEven (fx0);
    const auto y0 = roundEven (fy0);
    const auto w = roundEven (fw);
    const auto h = roundEven (fh);
    if (w <= 0 || h <= 0)
        return darkInk;

    // A grid of about 16 columns by 8 rows is sampled. Example: a 160 by 40 area steps 10 across
    // and 5 down, giving 128 samples.
    const auto sx = juce::jmax (w / 16, 1);
    const auto sy = juce::jmax (h / 8, 1);
    double sum = 0.0;
    int counted = 0;
    const juce::Image::BitmapData pixels (background, juce::Image::BitmapData::readOnly);
    for (int y = y0; y < y0 + h && y < background.getHeight(); y += sy)
        for (int x = x0; x < x0 + w && x < background.getWidth(); x += sx)
            if (const auto c = pixels.getPixelColour (x, y); c.getAlpha() >= 128)
            {
                sum += c.getPerceivedBrightness();
                ++counted;
            }

    // A mean perceived brightness above 0.45, or no sample with alpha of at least 128, gets dark
    // ink; only a dark enough surface gets the light one.
    if (counted == 0 || sum / counted > 0.45)
        return darkInk;
    return juce::Colour (0xFFE6E7E8);
}

//==============================================================================
const juce::Image& Faceplate::scaledBackground (float pixelScale)
{
    // The cache is keyed on the size in physical pixels, so it is rebuilt only when the on-screen
    // size or the display scale changes.
    const auto w = juce::roundToInt (static_cast<float> (getWidth()) * pixelScale);
    const auto h = juce::roundToInt (static_cast<float> (getHeight()) * pixelScale);
    if (!backgroundCache.isValid() || backgroundCache.getWidth() != w || backgroundCache.getHeight() != h)
        backgroundCache = smoothlyScaled (background, w, h);
    return backgroundCache;
}

void Faceplate::paint (juce::Graphics& g)
{
    if (!background.isValid())
        return paintPlaceholder (g);

    // The photograph is resampled once per size on screen, then every paint is a plain blit.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (const auto& scaled = scaledBackground (pixelScale); scaled.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImage (scaled, getLocalBounds().toFloat());
    }
    paintBrand (g);
}

void Faceplate::paintOverChildren (juce::Graphics& g)
{
    // The marks are painted after the children, so they sit over the controls rather than under
    // them.
    std::vector<FaceControl*> list;
    list.reserve (controls.size());
    for (const auto& c : controls)
        list.push_back (c.get());
    paintLearnMarks (g, list, host, lookAndFeel.theme);
}

void Faceplate::paintBrand (juce::Graphics& g)
{
    const auto& product = processor.getSpec().product;
    const auto k = factor();

    // Badges take precedence: when any exist, zones are not painted at all. The "meter_face" badge
    // is skipped here, since its presence is used instead to hand the wordmark to overlapping VU
    // meters.
    if (!layout.badges.empty())
    {
        for (const auto& badge : layout.badges)
            if (badge.id != "meter_face")
                paintBadge (g, badge, scaledRect (badge.rect, k), lookAndFeel.theme, product.model, product.kind);
        return;
    }

    ZoneSet set;
    // Every zone is checked before any is drawn, because what a zone draws depends on which other
    // zones exist.
    for (const auto& z : layout.zones)
    {
        set.hasLogo = set.hasLogo || z.id == "logo";
        set.hasModelLike = set.hasModelLike || isModelLike (z);
        set.hasWordmark = set.hasWordmark || z.id == "wordmark";
        set.hasWordmarkOrNameplate = set.hasWordmarkOrNameplate || z.id == "wordmark" || z.id == "nameplate";
    }
    for (const auto& z : layout.zones)
        paintZone (g, z, set);
}

bool Faceplate::isModelLike (const FaceLayout::Zone& z)
{
    // A zone is model-like when its id is "model", or when its "was" text mentions "model number",
    // unless it is a wordmark or nameplate zone.
    return z.id == "model" || (z.id != "wordmark" && z.id != "nameplate" && z.was.containsIgnoreCase ("model number"));
}

void Faceplate::paintZone (juce::Graphics& g, const FaceLayout::Zone& z, const ZoneSet& set)
{
    const auto& theme = lookAndFeel.theme;
    const auto& product = processor.getSpec().product;
    const auto r = scaledRect (z.rect, factor());
    // Ink is sampled at the unscaled zone rectangle in the photograph, while drawing uses the
    // scaled one.
    const auto ink = inkFor (z.rect);
    const auto isModel = isModelLike (z);

    // A model zone draws nothing when a wordmark zone exists, and a nameplate next to a model zone
    // shows only the kind of unit, so the model name appears once.
    if (isModel && set.hasWordmark)
        return;

    if (!isModel && z.id == "nameplate" && set.hasModelLike)
    {
        if (product.kind.isNotEmpty())
        {
            g.setColour (ink.withAlpha (0.85f));
            g.setFont (theme.font (0.42f * r.getHeight(), true).withExtraKerningFactor (0.2f));
            g.drawFittedText (product.kind.toUpperCase(), r.toNearestInt(), juce::Justification::centredLeft, 1, 0.6f);
        }
        return;
    }

    if (z.id == "wordmark" || z.id == "nameplate" || isModel)
        return paintModelBlock (g, r, ink, isModel, set);

    if (z.id == "badge" || z.id == "emblem")
    {
        // The square is 88 % of the zone height, with an outline 2 pixels smaller; reduced by 18 %
        // of the side on each edge, the mark fills the middle 64 %.
        const auto side = juce::jmax (0.0f, 0.88f * r.getHeight());
        const auto square = juce::Rectangle<float> (side, side).withCentre (r.getCentre());
        g.setColour (juce::Colour (0xFF101113));
        g.fillRoundedRectangle (square, 0.12f * side);
        const auto inset = juce::jmax (0.0f, side - 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawRoundedRectangle (juce::Rectangle<float> (inset, inset).withCentre (square.getCentre()), 0.12f * side,
                                1.0f);
        if (const auto mark = brandMark(); mark.isValid())
        {
            g.setOpacity (1.0f);
            g.drawImage (mark, square.reduced (0.18f * side), juce::RectanglePlacement::centred);
        }
        return;
    }

    if (z.id == "logo")
    {
        if (const auto mark = wordmarkFor (ink); mark.isValid())
        {
            const auto aspect =
                static_cast<float> (mark.getWidth()) / static_cast<float> (juce::jmax (1, mark.getHeight()));
            // The logo is 32 % of the zone height tall, unless that makes it wider than 95 % of
            // the zone. Example: aspect 4 in a 300 by 50 zone gives min(285, 64) = 64 wide and 16
            // tall.
            const auto w = juce::jmin (0.95f * r.getWidth(), 0.32f * r.getHeight() * aspect);
            g.setOpacity (1.0f);
            g.drawImage (mark, juce::Rectangle<float> (w, w / aspect).withCentre (r.getCentre()));
        }
    }
}

// The wordmark (when no logo zone has it), the model name and the kind of unit, stacked in one zone.
void Faceplate::paintModelBlock (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink, bool isModel,
                                 const ZoneSet& set)
{
    const auto& theme = lookAndFeel.theme;
    const auto& product = processor.getSpec().product;
    auto y = r.getY() + 0.06f * r.getHeight();
    const auto f = isModel ? 0.34f : 0.3f;
    const auto justification = isModel ? juce::Justification::centred : juce::Justification::centredLeft;

    // Only a wordmark or nameplate zone draws the mark, and only when no logo zone will; the 27 %
    // step is taken even when the image is missing, so the text lines keep their place.
    if (!isModel && !set.hasLogo)
    {
        if (const auto mark = wordmarkFor (ink); mark.isValid())
        {
            const auto mh = 0.16f * r.getHeight();
            const auto mw =
                mh * static_cast<float> (mark.getWidth()) / static_cast<float> (juce::jmax (1, mark.getHeight()));
            g.setOpacity (0.9f);
            g.drawImage (mark, juce::Rectangle<float> (r.getX(), y, mw, mh));
            g.setOpacity (1.0f);
        }
        y += 0.16f * r.getHeight() + 0.11f * r.getHeight();
    }

    g.setColour (ink.withAlpha (0.92f));
    g.setFont (theme.font (f * r.getHeight(), true).withExtraKerningFactor (0.06f));
    // The model line is 34 % of the zone height in a model zone and 30 % otherwise. Example: a
    // 100-pixel nameplate without a logo zone puts the mark at y + 6, the model at y + 33 in a
    // 34.5-tall box, and the kind at y + 69 in 9-pixel type.
    g.drawFittedText (product.model.toUpperCase(), roundedRect (r.getX(), y, r.getWidth(), 1.15f * f * r.getHeight()),
                      justification, 1, 0.7f);

    // The kind line is always shown in wordmark and nameplate zones, but in a model zone only when
    // no wordmark or nameplate zone exists to carry it.
    if (product.kind.isNotEmpty() && (!isModel || !set.hasWordmarkOrNameplate))
    {
        const auto t = juce::jmax (0.09f * r.getHeight(), 6.0f);
        g.setColour (ink.withAlpha (0.8f));
        g.setFont (theme.font (t, false).withExtraKerningFactor (0.3f));
        g.drawFittedText (product.kind.toUpperCase(),
                          roundedRect (r.getX(), y + 1.2f * f * r.getHeight(), r.getWidth(), 1.4f * t), justification,
                          1, 0.6f);
    }
}

void Faceplate::paintPlaceholder (juce::Graphics& g)
{
    paintBarePlate (g);
    // Only a non-empty zone list goes through paintBrand, which then prefers badges; with no zones
    // the fixed brand is drawn, whether or not badges exist.
    if (!layout.zones.empty())
        paintBrand (g);
    else
        paintFixedBrand (g);
    paintLegends (g);

    const auto k = factor();
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    g.setColour (lookAndFeel.theme.panelInk.withAlpha (0.45f));
    g.setFont (lookAndFeel.theme.font (juce::jmax (18.0f * k, 8.0f), false));
    // The caption sits 40 by 14 layout pixels in from the bottom-right corner; jmax keeps the
    // right and bottom from passing the left and top on a tiny component.
    const auto captionArea = juce::Rectangle<float>::leftTopRightBottom (
        40.0f * k, 14.0f * k, juce::jmax (40.0f * k, W - 40.0f * k), juce::jmax (14.0f * k, H - 14.0f * k));
    g.drawText ("placeholder panel", captionArea, juce::Justification::bottomRight, true);
}

// A grey plate with a fixed grain, an edge and four screws.
void Faceplate::paintBarePlate (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto bounds = getLocalBounds().toFloat();
    const auto W = bounds.getWidth();
    const auto H = bounds.getHeight();

    g.setGradientFill (
        juce::ColourGradient::vertical (theme.panel.brighter (0.12f), theme.panel.darker (0.12f), bounds));
    g.fillRect (bounds);

    // The same grain on every paint.
    juce::Random grain (47);
    for (int y = 0; y < static_cast<int> (H); y += 2)
    {
        g.setColour ((grain.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (0.025f));
        g.fillRect (juce::Rectangle<float> (0.0f, static_cast<float> (y), W, 1.0f));
    }

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawRect (bounds, 1.0f);

    const auto screwRadius = 18.0f * factor();
    // The screws sit 2.5 % in from each side and 8 % in from the top and bottom, each with a slot
    // 1.4 radii long.
    for (const auto& [fx, fy] : {std::pair{0.025f, 0.08f}, {0.975f, 0.08f}, {0.025f, 0.92f}, {0.975f, 0.92f}})
    {
        const juce::Point<float> c (fx * W, fy * H);
        g.setColour (theme.panel.darker (0.35f));
        g.fillEllipse (juce::Rectangle<float> (2.0f * screwRadius, 2.0f * screwRadius).withCentre (c));
        g.setColour (theme.panel.brighter (0.3f));
        g.drawLine (c.x - 0.7f * screwRadius, c.y, c.x + 0.7f * screwRadius, c.y, 1.5f);
    }
}

void Faceplate::paintFixedBrand (juce::Graphics& g)
{
    const auto k = factor();
    if (const auto mark = brandWordmarkInk(); mark.isValid())
    {
        g.setOpacity (1.0f);
        // Fixed layout coordinates scaled by factor(): the mark sits left-aligned and vertically
        // centred in a 600 by 30 box at (170, 70), with the model name beneath it at y = 106.
        g.drawImage (mark, juce::Rectangle<float> (170.0f * k, 70.0f * k, 600.0f * k, juce::jmax (30.0f * k, 0.0f)),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
    }
    g.setColour (lookAndFeel.theme.panelInk);
    g.setFont (lookAndFeel.theme.font (juce::jmax (58.0f * k, 10.0f), true).withExtraKerningFactor (0.04f));
    g.drawText (processor.getSpec().product.model.toUpperCase(),
                juce::Rectangle<float> (170.0f * k, 106.0f * k, 600.0f * k, juce::jmax (64.0f * k, 0.0f)),
                juce::Justification::centredLeft, true);
}

// Printed legends, as a bare panel would carry them: captions, switch positions, a knob's end labels.
void Faceplate::paintLegends (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto k = factor();
    const auto row = 34.0f * k;
    g.setColour (theme.panelInk);

    for (const auto& spec : layout.controls)
    {
        const auto extent = scaledRect (spec.artExtent(), k);
        const auto z = extent.getWidth();
        const auto c = extent.getCentre();

        // Captions sit 0.75 of a row above the control, in a box 2.2 times its width; a lamp's
        // caption sits below it in a box 4 times its width. VU meters and displays get no caption.
        if (spec.label.isNotEmpty() && spec.kind != Kind::vu && spec.kind != Kind::display)
        {
            g.setFont (theme.font (juce::jmax (26.0f * k, 8.0f), true));
            const auto box =
                spec.kind == Kind::lamp
                    ? juce::Rectangle<float> (4.0f * z, row).withCentre ({c.x, extent.getBottom() + 0.7f * row})
                    : juce::Rectangle<float> (2.2f * z, row).withCentre ({c.x, extent.getY() - 0.75f * row});
            g.drawText (spec.label, box, juce::Justification::centred, true);
        }

        const auto n = spec.labels.size();
        if ((spec.kind == Kind::selector || spec.kind == Kind::lever || spec.kind == Kind::toggle) && n >= 1)
        {
            g.setFont (theme.font (juce::jmax (19.0f * k, 7.0f), true));
            // d spreads the positions evenly from -35 to +35 degrees. Example: three labels give d
            // = 2 and angles -35, 0 and 35; a single label gets d = 1 and sits at -35.
            const auto d = static_cast<float> (juce::jmax (n, 2) - 1);
            const auto rho = 0.5f * z + 34.0f * k;
            for (int i = 0; i < n; ++i)
            {
                // Given angles are used only when their count matches the label count; a toggle
                // puts label 1 at 12 o'clock and every other label at 6 o'clock.
                const auto degrees = spec.angles.size() == n     ? spec.angles[i]
                                     : spec.kind == Kind::toggle ? (i == 1 ? 0.0f : 180.0f)
                                                                 : static_cast<float> (i) * 70.0f / d - 35.0f;
                g.drawText (spec.labels[i],
                            juce::Rectangle<float> (170.0f * k, 30.0f * k).withCentre (onCircle (c, rho, degrees)),
                            juce::Justification::centred, true);
            }
        }
        else if (spec.kind == Kind::knob && n == 2)
        {
            g.setFont (theme.font (juce::jmax (18.0f * k, 7.0f), false));
            const auto rho = 0.5f * z + 18.0f * k;
            const auto box = juce::Rectangle<float> (120.0f * k, 26.0f * k);
            g.drawText (spec.labels[0], box.withCentre (onCircle (c, rho, spec.angleMin - 12.0f)),
                        juce::Justification::centred, true);
            g.drawText (spec.labels[1], box.withCentre (onCircle (c, rho, spec.angleMax + 12.0f)),
                        juce::Justification::centred, true);
        }
    }
}

} // namespace orvane::hw
