/*
 * Composes a still picture of the unit's front panel and writes it as a PNG. runArtPreview draws
 * the panel art, then every badge except the meter face, then one frame from each control's
 * filmstrip, and last the meter-face logo so that it sits over the drawn meter. frameIndex picks
 * each control's frame from the state a fresh session shows, and frameFor turns an angle into a
 * frame number. Layout errors are printed but do not stop the picture; only missing panel art or a
 * failed write does.
 */
#include "ArtPreview.h"

#include "client/hw/face/HwFace.h"
#include "client/hw/face/HwTheme.h"
#include "unit/Unit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace zqt42
{
using orvane::hw::ControlSpec;

namespace
{
// The editor shows this unit about 800 pixels wide; badge sizes are capped in those pixels.
constexpr float editorScale = 0.25f;

// Spreads the strip's frames linearly from angleFirst to angleLast, rounds to the nearest frame
// and clamps into the strip, so angles outside the span give the end frames. Example: first -135,
// last 135, count 101, degrees 0 gives t 0.5 and frame 50. Equal first and last angles give frame
// 0, which also avoids a division by zero.
int frameFor (const ControlSpec::Strip& strip, float degrees)
{
    if (strip.angleLast == strip.angleFirst)
        return 0;
    const auto t = (degrees - strip.angleFirst) / (strip.angleLast - strip.angleFirst);
    return juce::jlimit (0, strip.count - 1, juce::roundToInt (t * static_cast<float> (strip.count - 1)));
}

// Returns the pointer angle for the parameter's default value. Without a parameter it uses the
// knob's default angle, or else its minimum angle. With an empty scale, the default is normalised
// through the parameter's range, including skew, and placed linearly between angleMin and
// angleMax. Otherwise the scale is a list of (value, angle) points: the angle is interpolated
// between the two points around the value, and held at the end angles outside them.
float knobDegrees (const ControlSpec& knob, const orvane::hw::ParamSpec* param)
{
    if (param == nullptr)
        return knob.hasAngleDefault ? knob.angleDefault : knob.angleMin;

    const auto v = param->defaultValue;
    const auto& s = knob.scale;
    if (s.empty())
    {
        juce::NormalisableRange<float> range (param->minValue, param->maxValue, param->interval, param->skew);
        return knob.angleMin + (knob.angleMax - knob.angleMin) * range.convertTo0to1 (v);
    }
    if (v <= s.front().first)
        return s.front().second;
    if (v >= s.back().first)
        return s.back().second;
    // The two checks above leave front < v < back, so this search stops at the last point at the
    // latest. The interpolation is only meaningful when the points are sorted by value. Example:
    // points (0,-140), (10,0), (20,140) and v 15 give i 2 and an angle of 0 + 140 * 5 / 10 = 70.
    size_t i = 1;
    while (s[i].first < v)
        ++i;
    const auto& [v0, a0] = s[i - 1];
    const auto& [v1, a1] = s[i];
    // Two adjacent points with the same value would divide by zero, so the lower point's angle is
    // used instead.
    return v1 == v0 ? a0 : a0 + (a1 - a0) * (v - v0) / (v1 - v0);
}

// The state a control shows in a fresh session: parameters at their defaults, not bypassed, no gain change.
int frameIndex (const ControlSpec& c, const orvane::hw::UnitSpec& unit)
{
    // The search does not stop early, so the last parameter with a matching id wins. A control
    // with no matching parameter keeps null, which knobDegrees handles with the knob's own angles.
    const orvane::hw::ParamSpec* param = nullptr;
    for (const auto& p : unit.params)
        if (p.id == c.param)
            param = &p;

    switch (c.kind)
    {
        case ControlSpec::Kind::knob:
            return frameFor (c.strip, knobDegrees (c, param));
        case ControlSpec::Kind::vu:
            // A meter is drawn at rest, at its default angle or its minimum, never at a level.
            return frameFor (c.strip, c.hasAngleDefault ? c.angleDefault : c.angleMin);
        case ControlSpec::Kind::lamp:
            // Lamps whose source is "below" or "power" show frame 1; every other lamp shows frame
            // 0.
            return (c.source == "below" || c.source == "power") ? 1 : 0;
        case ControlSpec::Kind::lever:
        case ControlSpec::Kind::toggle:
        case ControlSpec::Kind::selector:
            // A non-negative selectValue ties a two-frame control to one value: it shows frame 1
            // only when the default index equals that value rounded. Example: selectValue 2.0 with
            // defaultIndex 2 gives 1, and with defaultIndex 0 gives 0.
            if (c.selectValue >= 0.0f)
                return c.defaultIndex == juce::roundToInt (c.selectValue) ? 1 : 0;
            // A fresh session is not bypassed, so the bypass control shows frame 0, or its last
            // frame when the control is inverted.
            if (c.param == orvane::hw::bypassId)
                return c.invert ? c.strip.count - 1 : 0;
            // Any other switch shows its default index, clamped into the strip so that a bad index
            // cannot cut outside the image.
            return juce::jlimit (0, c.strip.count - 1, c.defaultIndex);
        case ControlSpec::Kind::display:
            break;
    }
    return 0;
}

// Cuts frame index out of a strip of count equal frames laid left to right or top to bottom, and
// stretches it into area. Integer division drops any leftover pixels at the strip's end. Example:
// a horizontal strip 6400 wide with 100 frames gives 64-pixel frames, and frame 3 starts at x 192.
void drawFrame (juce::Graphics& g, const juce::Image& strip, const ControlSpec::Strip& s, int index,
                juce::Rectangle<float> area)
{
    g.setOpacity (1.0f); // images take the context's current opacity
    const int fw = s.horizontal ? strip.getWidth() / s.count : strip.getWidth();
    const int fh = s.horizontal ? strip.getHeight() : strip.getHeight() / s.count;
    const auto frame = s.horizontal ? strip.getClippedImage ({index * fw, 0, fw, fh})
                                    : strip.getClippedImage ({0, index * fh, fw, fh});
    g.drawImage (frame, area);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Font font,
               juce::Justification j)
{
    g.setFont (font);
    // Keeps the text on one line and lets it be squeezed to 60 % of its width before it is
    // shortened.
    g.drawFittedText (text, area.toNearestInt(), j, 1, 0.6f);
}

// A close approximation of how the faceplate prints the maker's texts into the zones.
void drawBadges (juce::Graphics& g, const orvane::hw::FaceLayout& layout, const orvane::hw::UnitSpec& unit,
                 const orvane::hw::Theme& theme, bool meterFaceOnly)
{
    // Sizes are converted into editor pixels with k, capped there, and divided by k to return to
    // layout pixels. Example: a wordmark zone 80 high gives 0.6 * 80 * 0.25 = 12, under the 13
    // cap, so h is 48; a zone 100 high gives 15, capped to 13, so h is 52.
    const auto k = editorScale;
    for (const auto& b : layout.badges)
    {
        const auto r = b.rect;
        const auto just = b.align == "center" ? juce::Justification::centred
                                              : (b.align == "right" ? juce::Justification::centredRight
                                                                    : juce::Justification::centredLeft);
        // These two tests make one call draw either every badge but meter_face, or meter_face
        // alone.
        if (b.id == "meter_face" && !meterFaceOnly)
            continue;
        if (meterFaceOnly && b.id != "meter_face")
            continue;
        if (b.id == "meter_face")
        {
            const auto logo = orvane::hw::brandWordmarkInk();
            // The logo is 24 % of the zone's height, centred horizontally, with its box ending
            // half a logo height above the zone's bottom. Example: a zone 100 high gives lh 24 and
            // a box from bottom-36 to bottom-12.
            const auto lh = 0.24f * r.getHeight();
            const auto lw =
                lh * static_cast<float> (logo.getWidth()) / static_cast<float> (std::max (1, logo.getHeight()));
            g.setOpacity (0.75f);
            g.drawImage (logo, {r.getCentreX() - 0.5f * lw, r.getBottom() - 1.5f * lh, lw, lh});
            g.setOpacity (1.0f);
        }
        else if (b.kind == "wordmark")
        {
            // Ink with a perceived brightness under 0.5 takes the ink wordmark; lighter ink takes
            // the other one.
            const auto logo =
                b.ink.getPerceivedBrightness() < 0.5f ? orvane::hw::brandWordmarkInk() : orvane::hw::brandWordmark();
            // A negative fraction, opacity or spacing means the badge leaves it unset, and the
            // fixed default is used instead.
            const auto h = std::min ((b.wordmarkFrac >= 0 ? b.wordmarkFrac : 0.6f) * r.getHeight() * k, 13.0f) / k;
            // The width follows the logo's aspect ratio but is capped at the zone's width. dh is
            // then recomputed from the final width, so a capped logo keeps its proportions.
            auto dw = std::min (static_cast<float> (logo.getWidth()) * h /
                                    static_cast<float> (std::max (1, logo.getHeight())),
                                r.getWidth());
            const auto dh =
                static_cast<float> (logo.getHeight()) * dw / static_cast<float> (std::max (1, logo.getWidth()));
            const auto x =
                b.align == "center" ? r.getCentreX() - 0.5f * dw : (b.align == "right" ? r.getRight() - dw : r.getX());
            g.setOpacity (b.opacity >= 0 ? b.opacity : 0.86f);
            g.drawImage (logo, {x, r.getCentreY() - 0.5f * dh, dw, dh});
            g.setOpacity (1.0f);
        }
        else if (b.kind == "name" || b.kind == "desc")
        {
            const bool name = b.kind == "name";
            const auto frac = name ? (b.nameFrac >= 0 ? b.nameFrac : 0.8f) : (b.descFrac >= 0 ? b.descFrac : 0.42f);
            // The same cap scheme as the wordmark, with 26 editor pixels for names and 9 for
            // descriptions. Example: a name zone 40 high gives 0.8 * 40 * 0.25 = 8, so size is 32;
            // a description zone 40 high gives 4.2, so size is 16.8.
            const auto size = std::min (frac * r.getHeight() * k, name ? 26.0f : 9.0f) / k;
            const auto text = (name ? unit.product.model : unit.product.kind).toUpperCase();
            auto font = theme.font (1.3f * size, name)
                            .withExtraKerningFactor (b.spacing >= 0 ? b.spacing : (name ? 0.08f : 0.24f));
            g.setColour (b.ink.withAlpha (b.opacity >= 0 ? b.opacity : (name ? 0.9f : 0.9f)));
            // The text box spans the zone's width and is size plus 4 editor pixels tall (16 layout
            // pixels at k 0.25), centred on the zone.
            drawText (g, text, r.withSizeKeepingCentre (r.getWidth(), size + 4.0f / k), font, just);
        }
    }
}
} // namespace

// Returns 2 without arguments, 1 when the panel art is missing or the PNG cannot be written, and 0
// after printing the written path and size.
int runArtPreview (const juce::StringArray& args)
{
    if (args.isEmpty())
    {
        std::cerr << "usage: zq-t42 art PREVIEW.png [WIDTH]\n";
        return 2;
    }

    const auto unit = dided::makeUnit();
    const auto layout = orvane::hw::FaceLayout::forUnit (unit);
    for (const auto& e : layout.errors)
        std::cerr << "layout: " << e << "\n";

    // The panel art is looked up by the layout's art name; without it nothing can be composed.
    const auto art = dided::image (layout.art);
    if (!art.isValid())
    {
        std::cerr << "no panel picture named " << layout.art << "\n";
        return 1;
    }

    auto theme = orvane::hw::Theme::fromJson (unit.face.themeJson);
    theme.loadBrandTypefaces();

    // An opaque RGB image the size of the art, cleared before drawing.
    juce::Image out (juce::Image::RGB, art.getWidth(), art.getHeight(), true);
    {
        // The Graphics lives only inside this block, so drawing has finished before out is
        // rescaled or written.
        juce::Graphics g (out);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageAt (art, 0, 0);
        drawBadges (g, layout, unit, theme, false);

        for (const auto& c : layout.controls)
        {
            if (!c.strip.isValid())
                continue;
            // Strips are looked up by the file name after the last '/', so any folder part of the
            // path is ignored.
            const auto strip = dided::image (c.strip.image.fromLastOccurrenceOf ("/", false, false));
            if (!strip.isValid())
            {
                std::cerr << "missing strip " << c.strip.image << "\n";
                continue;
            }
            // Placed as the faceplate places controls: the art extent rounded outwards.
            const auto e = c.artExtent();
            // Example: an extent from x 10.4 to 50.6 becomes 10 to 51.
            const auto area = juce::Rectangle<float>::leftTopRightBottom (
                std::floor (e.getX()), std::floor (e.getY()), std::ceil (e.getRight()), std::ceil (e.getBottom()));
            drawFrame (g, strip, c.strip, frameIndex (c, unit), area);
        }
        // The meter paints the maker's name over its scale.
        drawBadges (g, layout, unit, theme, true);
    }

    // WIDTH applies only when it parses as a positive whole number; anything else keeps the art
    // size. The height keeps the aspect ratio, so art 3200 x 800 at WIDTH 800 becomes 800 x 200.
    if (args.size() > 1 && args[1].getIntValue() > 0)
    {
        const auto width = args[1].getIntValue();
        out = out.rescaled (width,
                            juce::roundToInt (static_cast<float> (out.getHeight()) * static_cast<float> (width) /
                                              static_cast<float> (out.getWidth())),
                            juce::Graphics::highResamplingQuality);
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first to
    // stop stale bytes from staying after the new image.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream (out, stream))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    std::cout << file.getFullPathName() << " " << out.getWidth() << " x " << out.getHeight() << "\n";
    return 0;
}

} // namespace zqt42
