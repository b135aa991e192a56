/*
 * Renders the unit's flat inks (the panel screen print, the meter scale and the key legends) plus
 * the brand pictures, and writes them to disk with a scene.json that records the geometry a
 * renderer needs to place them. Source::fromUnit supplies both the parsed layout and the raw
 * controls document, and knob legends are read from the document. writePrints walks the layout's
 * controls. It emits one entry per control and one entry per distinct strip file, and renders a
 * meter or key print when a strip file is first met. Every word drawn passes through printed(),
 * which reports it to the single shared TextObserver.
 */
#include "Prints.h"

#include "client/hw/face/HwTheme.h"
#include "unit/Unit.h"

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace zqart
{
using orvane::hw::ControlSpec;
using orvane::hw::FaceLayout;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

float radians (float degrees)
{
    return degrees * pi / 180.0f;
}

// Angles run clockwise from 12 o'clock.
juce::Point<float> onRing (juce::Point<float> centre, float radius, float degrees)
{
    return {centre.x + radius * std::sin (radians (degrees)), centre.y - radius * std::cos (radians (degrees))};
}

// The typefaces are loaded once, on first call, into function-local statics. If brandTypeface
// yields null, the default sans-serif font is used instead (bold when asked). Its placeholder
// height of 10 is then replaced by withHeight.
juce::Font condensed (float height, bool bold = true, float kerning = 0.0f)
{
    static auto regular = orvane::hw::brandTypeface ("RobotoCondensedRegular_ttf");
    static auto heavy = orvane::hw::brandTypeface ("RobotoCondensedBold_ttf");
    auto typeface = bold ? heavy : regular;
    auto font = typeface != nullptr
                    ? juce::Font (typeface)
                    : juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, bold ? juce::Font::bold : 0);
    return font.withHeight (height).withExtraKerningFactor (kerning);
}

// Same loading and fallback pattern as condensed, but there is only one weight and it is always
// bold.
juce::Font sans (float height, float kerning)
{
    static auto heavy = orvane::hw::brandTypeface ("DMSansBold_ttf");
    auto font = heavy != nullptr ? juce::Font (heavy)
                                 : juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::bold);
    return font.withHeight (height).withExtraKerningFactor (kerning);
}

// The one observer slot shared by every picture. It starts empty, so printed() does nothing until
// observePrintedText fills it.
TextObserver& textObserver()
{
    static TextObserver observer;
    return observer;
}

// The height reported is the font height in drawing coordinates. Print's scale transform is
// applied later by the Graphics and is not part of it.
void printed (const juce::String& text, const juce::Font& font)
{
    if (auto& observer = textObserver())
        observer (text, font.getHeight());
}

void drawTextCentred (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, const juce::Font& font)
{
    printed (text, font);
    g.setFont (font);
    // Eight pixels of slack over the measured width keep drawText, which is told not to use
    // ellipses, from clipping the string. The box is exactly one font height tall and is centred
    // on the given point.
    const auto w = font.getStringWidthFloat (text) + 8.0f;
    g.drawText (text, juce::Rectangle<float> (w, font.getHeight()).withCentre (centre), juce::Justification::centred,
                false);
}

const juce::Colour panelInk{0xff1d1e20};

// Draws a knob's ticks, its value labels, its optional unit word and its name. Every radius is
// measured outward from the knob's own radius R, so each scale grows with its knob.
void printKnobScale (juce::Graphics& g, const ControlSpec& knob,
                     const juce::Array<std::pair<juce::String, float>>& legend, const juce::String& unit, float nameY)
{
    const auto c = knob.centre;
    const auto R = knob.radius;
    g.setColour (panelInk.withAlpha (0.92f));

    // Major ticks at every printed value, minor ticks between them.
    for (int i = 0; i < legend.size(); ++i)
    {
        const auto a = legend[i].second;
        g.drawLine (juce::Line<float> (onRing (c, R + 12.0f, a), onRing (c, R + 34.0f, a)), 4.5f);
        // The last printed value has no neighbour after it, so no minor ticks follow it.
        if (i + 1 < legend.size())
        {
            const auto b = legend[i + 1].second;
            for (int m = 1; m < 4; ++m)
            {
                // Minor ticks sit at the quarter points between neighbouring values, and the
                // middle one is longer. For a = -135 and b = -90 they fall at -123.75, -112.5
                // (long) and -101.25.
                const auto am = a + (b - a) * static_cast<float> (m) / 4.0f;
                g.drawLine (juce::Line<float> (onRing (c, R + 12.0f, am), onRing (c, R + (m == 2 ? 26.0f : 22.0f), am)),
                            2.6f);
            }
        }
    }

    const auto labelFont = condensed (44.0f, true);
    for (const auto& [label, angle] : legend)
        drawTextCentred (g, label, onRing (c, R + 64.0f, angle), labelFont);

    if (unit.isNotEmpty())
        drawTextCentred (g, unit, {c.x, c.y + R + 50.0f}, condensed (38.0f, true, 0.12f));

    // nameY is the same for every knob, which puts all the names on one baseline.
    drawTextCentred (g, knob.label, {c.x, nameY}, condensed (50.0f, true, 0.16f));
}

// k converts these frame-pixel insets into the caller's coordinates. With k = 1 and a 100 x 80
// frame, the cap is (8, 6, 76, 60).
juce::Rectangle<float> keyCapIn (juce::Rectangle<float> frame, float k)
{
    // The cap leaves room on the lower right for its shadow.
    return {frame.getX() + 8.0f * k, frame.getY() + 6.0f * k, frame.getWidth() - 24.0f * k,
            frame.getHeight() - 20.0f * k};
}

// The ring's centre line sits at r = 0.5 s - 0.5 ringWidth, so a stroke ringWidth wide reaches
// exactly to the box's shorter half-side.
void drawMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink)
{
    // A ring cut by a meter needle: the maker's mark.
    const auto s = std::min (box.getWidth(), box.getHeight());
    const auto c = box.getCentre();
    const auto ringWidth = 0.13f * s;
    const auto r = 0.5f * s - 0.5f * ringWidth;
    g.setColour (ink);
    juce::Path ring;
    // JUCE measures arc angles clockwise from 12 o'clock, like onRing. The ring runs from 38 to
    // 352 degrees, which leaves a gap around the needle tip at 23 degrees.
    ring.addCentredArc (c.x, c.y, r, r, 0.0f, radians (38.0f), radians (360.0f - 8.0f), true);
    g.strokePath (ring, juce::PathStrokeType (ringWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    juce::Path needle;
    const auto tip = onRing (c, 0.5f * s, 23.0f);
    // The needle's base sits below and left of the centre. A disc 0.2 s across is drawn over that
    // base, on top of the triangle's 0.14 s wide foot.
    const auto base = c + juce::Point<float> (-0.06f * s, 0.16f * s);
    needle.addTriangle (base.translated (-0.07f * s, 0.0f), base.translated (0.07f * s, 0.0f), tip);
    g.fillPath (needle);
    g.fillEllipse (juce::Rectangle<float> (0.2f * s, 0.2f * s).withCentre (base));
}
} // namespace

//==============================================================================
void observePrintedText (TextObserver observer)
{
    textObserver() = std::move (observer);
}

Source Source::fromUnit()
{
    // The layout and the document both come from the same unit. The document is kept because
    // legend() reads the "scale" entries straight from it.
    const auto unit = dided::makeUnit();
    Source source;
    source.layout = FaceLayout::forUnit (unit);
    source.document = juce::JSON::parse (unit.face.controlsJson);
    return source;
}

// Linear search that returns the first control with this id. An unknown id returns a shared
// default-constructed ControlSpec instead of failing, so callers receive default geometry.
const ControlSpec& Source::control (const juce::String& id) const
{
    for (const auto& c : layout.controls)
        if (c.id == id)
            return c;
    static const ControlSpec none;
    return none;
}

// Every control entry whose id matches contributes its scale entries, appended in document order.
// If the document is not an object with a "controls" array, the result is empty.
juce::Array<std::pair<juce::String, float>> Source::legend (const juce::String& controlId) const
{
    juce::Array<std::pair<juce::String, float>> result;
    if (const auto* controls = document["controls"].getArray())
        for (const auto& c : *controls)
            if (c["id"].toString() == controlId)
                if (const auto* entries = c["scale"].getArray())
                    for (const auto& e : *entries)
                        result.add ({e["label"].toString(), static_cast<float> (static_cast<double> (e["angle"]))});
    return result;
}

//==============================================================================
//==============================================================================
namespace
{
/** An image of the given size in picture pixels, drawn at `scale` image pixels per picture pixel. */
struct Print
{
    juce::Image image;
    std::unique_ptr<juce::Graphics> g;

    // image is declared before g, so it exists before the Graphics that draws into it is made from
    // it. A size of (300, 100) at scale 2 gives a 600 x 200 transparent image that is drawn in 300
    // x 100 coordinates.
    Print (juce::Point<float> size, float scale)
        : image (juce::Image::ARGB, juce::roundToInt (size.x * scale), juce::roundToInt (size.y * scale), true)
        , g (std::make_unique<juce::Graphics> (image))
    {
        g->addTransform (juce::AffineTransform::scale (scale));
    }
};

// The meter window is the frame inset by 19 pixels left and right and 17 top and bottom, in frame
// pixels.
juce::Rectangle<float> meterWindowIn (juce::Rectangle<float> frame)
{
    return frame.reduced (19.0f, 17.0f);
}

juce::Rectangle<float> keyTopIn (juce::Rectangle<float> cap)
{
    return cap.reduced (6.0f, 5.0f).withTrimmedBottom (2.0f);
}

juce::Rectangle<float> keyLampIn (juce::Rectangle<float> top)
{
    // The lamp is a bar 6 pixels tall and 42% of the key top's width, centred 10 pixels below the
    // top's upper edge.
    return juce::Rectangle<float> (top.getWidth() * 0.42f, 6.0f).withCentre ({top.getCentreX(), top.getY() + 10.0f});
}

// The window plate behind the meter and the maker's texts, and the four mounting screws (x, y, slot angle).
const auto windowPlate = juce::Rectangle<float>::leftTopRightBottom (2036.0f, 200.0f, 2966.0f, 1150.0f);
constexpr float screwRadius = 30.0f;
const std::tuple<float, float, float> screws[] = {
    {92.0f, 96.0f, 28.0f}, {92.0f, 1180.0f, -51.0f}, {3108.0f, 96.0f, 77.0f}, {3108.0f, 1180.0f, 12.0f}};

// The check needs the trailing space. "METER IN" becomes "IN", while a label such as "METERS" is
// returned unchanged.
juce::String legendOf (const ControlSpec& key)
{
    // The meter keys carry only their meter's name; the bracket below them says METER.
    return key.label.startsWith ("METER ") ? key.label.fromFirstOccurrenceOf ("METER ", false, false) : key.label;
}

juce::var rectVar (juce::Rectangle<float> r)
{
    // Rectangles are stored in scene.json as [x, y, width, height]. Points below are stored as [x,
    // y].
    return juce::Array<juce::var>{r.getX(), r.getY(), r.getWidth(), r.getHeight()};
}

juce::var pointVar (juce::Point<float> p)
{
    return juce::Array<juce::var>{p.x, p.y};
}
} // namespace

//==============================================================================
juce::Image renderMeterPrint (const ControlSpec& vu, float scale)
{
    const auto& strip = vu.strip;
    Print print (strip.frameSize, scale);
    auto& g = *print.g;
    const auto k = strip.frameSize.x / strip.drawSize.x; // art pixels to frame pixels
    const juce::Point<float> pivot{(vu.pivot.x - strip.position.x) * k, (vu.pivot.y - strip.position.y) * k};
    const auto needleLength = vu.needle * k;

    const juce::Colour ink (0xff2b2722), red (0xffb8261c);
    // Piecewise-linear interpolation over the (dB, angle) marks, read in ascending dB. The search
    // stops at the first segment whose upper mark is at least db, and never goes past the last
    // segment. For marks (-20, -50), (0, 30), (3, 50), db = -10 uses the first segment: -50 + 80 *
    // 10 / 20 = -10 degrees.
    const auto markFor = [&vu] (float db)
    {
        const auto& m = vu.marks;
        size_t i = 1;
        while (i + 1 < m.size() && m[i].first < db)
            ++i;
        const auto& a = m[i - 1];
        const auto& b = m[i];
        return a.second + (b.second - a.second) * (db - a.first) / (b.first - a.first);
    };

    const auto arcRadius = 0.74f * needleLength;
    const auto zeroAngle = markFor (0.0f);
    const auto lo = vu.marks.front().second, hi = vu.marks.back().second;

    // Scale arc: black to 0 dB, a red band above it.
    juce::Path arc;
    // The black arc spans from the lowest mark to 0 dB. The red band lies 5 pixels further out and
    // spans from 0 dB to the highest mark.
    arc.addCentredArc (pivot.x, pivot.y, arcRadius, arcRadius, 0.0f, radians (lo), radians (zeroAngle), true);
    g.setColour (ink);
    g.strokePath (arc, juce::PathStrokeType (2.4f));
    juce::Path band;
    band.addCentredArc (pivot.x, pivot.y, arcRadius + 5.0f, arcRadius + 5.0f, 0.0f, radians (zeroAngle), radians (hi),
                        true);
    g.setColour (red);
    g.strokePath (band, juce::PathStrokeType (10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Ticks are placed every 5 dB from the first mark's dB value. The 0.01 allowance keeps float
    // accumulation from dropping the last tick. Multiples of 10 get the longer, thicker major
    // tick, and ticks above 0 dB are red.
    for (float db = vu.marks.front().first; db <= vu.marks.back().first + 0.01f; db += 5.0f)
    {
        const auto angle = markFor (db);
        const bool major = std::fmod (std::abs (db), 10.0f) < 0.01f;
        g.setColour (db > 0.0f ? red : ink);
        g.drawLine (juce::Line<float> (onRing (pivot, arcRadius, angle),
                                       onRing (pivot, arcRadius + (major ? 24.0f : 14.0f), angle)),
                    major ? 3.0f : 2.0f);
    }

    const auto minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    const auto numberFont = condensed (29.0f, true);
    for (const auto& [db, angle] : vu.marks)
    {
        // Numbers are rounded to integers and signed explicitly: 3 gives "+3", zero gives "0", and
        // a negative value gives the minus string followed by its magnitude.
        const auto text = db > 0.0f   ? "+" + juce::String (juce::roundToInt (db))
                          : db < 0.0f ? minus + juce::String (juce::roundToInt (-db))
                                      : juce::String ("0");
        g.setColour (db > 0.0f ? red : ink);
        drawTextCentred (g, text, onRing (pivot, arcRadius + 44.0f, angle), numberFont);
    }

    g.setColour (ink);
    drawTextCentred (g, "DECIBELS", {pivot.x, pivot.y - 0.52f * needleLength}, condensed (28.0f, true, 0.3f));
    g.setColour (ink.withAlpha (0.75f));
    // The two sign glyphs sit 30 pixels inside the arc, 4 degrees in from each end of the scale.
    drawTextCentred (g, minus, onRing (pivot, arcRadius - 30.0f, lo + 4.0f), condensed (30.0f));
    g.setColour (red);
    drawTextCentred (g, "+", onRing (pivot, arcRadius - 30.0f, hi - 4.0f), condensed (30.0f));
    return print.image;
}

// The cap is computed at k = 1 because this print is laid out in frame pixels, the same space as
// the key strip's frames.
juce::Image renderKeyPrint (const ControlSpec& key, float scale)
{
    const auto& strip = key.strip;
    Print print (strip.frameSize, scale);
    auto& g = *print.g;
    const auto top = keyTopIn (keyCapIn ({strip.frameSize.x, strip.frameSize.y}, 1.0f));

    // Engraved and filled in white. Sized to stay legible in the smallest window; a legend too long for one line
    // takes two.
    const auto legend = legendOf (key);
    // Legends longer than 8 characters get tighter kerning and a smaller top trim, which leaves
    // room for the second line that drawFittedText may use.
    auto font = condensed (28.5f, true, legend.length() > 8 ? 0.04f : 0.12f);
    const auto textBox = top.withTrimmedTop (legend.length() > 8 ? 12.0f : 16.0f).toNearestInt();
    // drawFittedText does not go through drawTextCentred, so the legend is reported to the
    // observer here by hand.
    printed (legend, font);
    g.setFont (font);
    g.setColour (juce::Colour (0xffe9e6dd));
    // At most two lines are allowed, and the minimum horizontal scale of 1.0 means the text is
    // never squeezed narrower.
    g.drawFittedText (legend, textBox, juce::Justification::centred, 2, 1.0f);
    return print.image;
}

juce::Image renderPanelPrint (const Source& source)
{
    const auto& layout = source.layout;
    // The panel print is drawn at scale 1, at the layout's own size.
    Print print ({layout.width, layout.height}, 1.0f);
    auto& g = *print.g;

    // Engraved rules framing the nameplate strip.
    for (const auto& zone : layout.zones)
    {
        // Only the zone with id "nameplate" gets rules, drawn 8 pixels outside its top and bottom
        // edges.
        if (zone.id != "nameplate")
            continue;
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        for (const auto y : {zone.rect.getY() - 8.0f, zone.rect.getBottom() + 8.0f})
            g.drawLine (zone.rect.getX(), y, zone.rect.getRight(), y, 2.0f);
    }

    // Knob scales; names share one baseline below the knobs.
    const std::map<juce::String, juce::String> units{{"threshold", "VOLTS"}, {"ratio", "RATIO"}, {"output_gain", "dB"}};
    for (const auto& control : layout.controls)
    {
        if (control.kind != ControlSpec::Kind::knob)
            continue;
        // Knobs without an entry in the units map get no unit line.
        const auto unit = units.count (control.id) > 0 ? units.at (control.id) : juce::String();
        printKnobScale (g, control, source.legend (control.id), unit, 820.0f);
    }

    // Lamp legends, and the pair's heading above them: between the lamps there is no room for it at a legible size.
    for (const auto& control : layout.controls)
    {
        if (control.kind != ControlSpec::Kind::lamp)
            continue;
        const auto e = control.artExtent();
        g.setColour (panelInk.withAlpha (0.92f));
        // Each lamp's label sits 34 pixels above the top of its art extent.
        drawTextCentred (g, control.label, {e.getCentreX(), e.getY() - 34.0f}, condensed (40.0f, true, 0.16f));
    }
    {
        // These ids go through control(), so if a lamp is absent its geometry comes from the
        // default ControlSpec. The rule joins the lamps 28 pixels clear of each, and the heading
        // is centred midway between them, 82 pixels above the lower-named lamp.
        const auto below = source.control ("led_below").artExtent();
        const auto above = source.control ("led_above").artExtent();
        const auto y = below.getCentreY();
        g.setColour (panelInk.withAlpha (0.8f));
        g.drawLine (below.getRight() + 28.0f, y, above.getX() - 28.0f, y, 2.5f);
        g.setColour (panelInk.withAlpha (0.92f));
        drawTextCentred (g, "THRESHOLD", {0.5f * (below.getCentreX() + above.getCentreX()), below.getY() - 82.0f},
                         condensed (38.0f, true, 0.16f));
    }

    // The meter keys share one bracket below their wells.
    juce::Rectangle<float> meterKeys;
    // The bracket spans the union of the wells of every lever that has a valid strip and a "METER
    // " label. The first such well starts the union.
    for (const auto& control : layout.controls)
        if (control.kind == ControlSpec::Kind::lever && control.strip.isValid() && control.label.startsWith ("METER "))
            meterKeys = meterKeys.isEmpty() ? keyWellOf (control) : meterKeys.getUnion (keyWellOf (control));
    if (!meterKeys.isEmpty())
    {
        const auto y = meterKeys.getBottom() + 40.0f;
        const auto title = condensed (38.0f, true, 0.3f);
        // The gap left in the rule is half the word's width plus 22 pixels on each side of centre.
        // The bracket's ends are 10 pixels inside the union and turn up by 18.
        const auto half = 0.5f * title.getStringWidthFloat ("METER") + 22.0f;
        g.setColour (panelInk.withAlpha (0.85f));
        g.drawLine (meterKeys.getX() + 10.0f, y, meterKeys.getCentreX() - half, y, 2.5f);
        g.drawLine (meterKeys.getCentreX() + half, y, meterKeys.getRight() - 10.0f, y, 2.5f);
        g.drawLine (meterKeys.getX() + 10.0f, y, meterKeys.getX() + 10.0f, y - 18.0f, 2.5f);
        g.drawLine (meterKeys.getRight() - 10.0f, y, meterKeys.getRight() - 10.0f, y - 18.0f, 2.5f);
        drawTextCentred (g, "METER", {meterKeys.getCentreX(), y}, title);
    }
    return print.image;
}

// Here k maps frame pixels to art pixels, so the cap insets scale with the key's drawn size. An
// extent 120 wide on a 240-wide frame gives k = 0.5, so the insets are 4, 3, 12 and 10 before the
// 7-pixel growth.
juce::Rectangle<float> keyWellOf (const ControlSpec& key)
{
    const auto e = key.artExtent();
    const auto k = e.getWidth() / key.strip.frameSize.x;
    return keyCapIn (e, k).expanded (7.0f);
}

// The mark fills the left h x h square. The name is turned into a path and stretched, not
// uniformly scaled, into the area that starts 34 pixels right of the mark and is inset 6 pixels
// from top and bottom, so its outline touches that area on all four sides.
juce::Image renderWordmark (juce::Colour ink)
{
    constexpr int w = 987, h = 101;
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);

    drawMark (g, {0.0f, 0.0f, static_cast<float> (h), static_cast<float> (h)}, ink);

    // The name fills the rest of the width exactly.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (sans (100.0f, 0.22f), "ORVANE", 0.0f, 0.0f);
    juce::Path text;
    glyphs.createPath (text);
    const auto bounds = text.getBounds();
    const auto area = juce::Rectangle<float> (static_cast<float> (h) + 34.0f, 6.0f, static_cast<float> (w - h) - 34.0f,
                                              static_cast<float> (h) - 12.0f);
    text.applyTransform (
        juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit).getTransformToFit (bounds, area));
    g.setColour (ink);
    g.fillPath (text);
    return image;
}

juce::Image renderMark()
{
    // A 512-pixel square with the mark drawn inside a 16-pixel margin.
    juce::Image image (juce::Image::ARGB, 512, 512, true);
    juce::Graphics g (image);
    drawMark (g, {16.0f, 16.0f, 480.0f, 480.0f}, juce::Colour (0xffe6e7e8));
    return image;
}

//==============================================================================

//==============================================================================
namespace
{
bool writePng (const juce::File& file, const juce::Image& image, juce::String& report)
{
    file.getParentDirectory().createDirectory();
    // The old file is deleted first because FileOutputStream appends to a file that already
    // exists.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    // Each file adds one report line with its name and pixel size, marked FAILED if the stream
    // could not be opened or written.
    report << file.getFileName() << " " << image.getWidth() << " x " << image.getHeight() << (ok ? "" : " FAILED")
           << "\n";
    return ok;
}

juce::String fileNameOf (const juce::String& path)
{
    // Keeps the text after the last "/". A path with no slash comes back whole.
    return path.fromLastOccurrenceOf ("/", false, false);
}
} // namespace

// Each writePng is evaluated before "&& ok", so every picture is attempted even after a failure.
// The result is false if any write failed.
bool writeBrand (const juce::File& folder, juce::String& report)
{
    bool ok = writePng (folder.getChildFile ("brand/brandWordmark.png"), renderWordmark (juce::Colour (0xffe6e7e8)),
                        report);
    ok = writePng (folder.getChildFile ("brand/brandWordmarkInk.png"), renderWordmark (juce::Colour (0xff2b2722)),
                   report) &&
         ok;
    return writePng (folder.getChildFile ("brand/brandMark.png"), renderMark(), report) && ok;
}

bool writePrints (const juce::File& folder, juce::String& report)
{
    const auto source = Source::fromUnit();
    // Layout errors stop the run before any file is written.
    if (!source.layout.errors.isEmpty())
    {
        report << "layout problems:\n" << source.layout.errors.joinIntoString ("\n") << "\n";
        return false;
    }
    const auto& layout = source.layout;
    // Meter and key prints are drawn at twice their frame size, and the panel print at 1. The
    // scene records print_scale so the renderer can undo it.
    constexpr float printScale = 2.0f;

    auto* scene = new juce::DynamicObject();
    // sceneVar holds a reference to the DynamicObject, which keeps it alive. Nested objects are
    // likewise owned by the vars they are stored in.
    juce::var sceneVar (scene);
    scene->setProperty ("format", "zq.art.scene/1");

    auto* panel = new juce::DynamicObject();
    panel->setProperty ("file", fileNameOf (layout.art));
    panel->setProperty ("size", pointVar ({layout.width, layout.height}));
    panel->setProperty ("px_per_mm", layout.width / layout.panelMm.x);
    panel->setProperty ("print", "panel_print.png");
    panel->setProperty ("plate", rectVar (windowPlate));
    juce::Array<juce::var> screwList;
    for (const auto& [x, y, slot] : screws)
    {
        auto* s = new juce::DynamicObject();
        s->setProperty ("centre", pointVar ({x, y}));
        s->setProperty ("radius", screwRadius);
        s->setProperty ("slot", slot);
        screwList.add (juce::var (s));
    }
    panel->setProperty ("screws", screwList);
    scene->setProperty ("panel", juce::var (panel));
    bool ok = writePng (folder.getChildFile ("panel_print.png"), renderPanelPrint (source), report);

    // Skirt radii in frame pixels: the largest knob that uses each strip, a little inside its hit circle.
    std::map<juce::String, float> skirt;
    // The skirt map is filled before the main loop, so each strip's entry receives the largest
    // radius over all knobs that share its image. For radius 100 with a 256 frame and a 200
    // drawing, the value is 0.985 * 100 * 1.28 = 126.08.
    for (const auto& c : layout.controls)
        if (c.kind == ControlSpec::Kind::knob && c.strip.isValid())
            skirt[c.strip.image] =
                std::max (skirt[c.strip.image], 0.985f * c.radius * c.strip.frameSize.x / c.strip.drawSize.x);

    juce::Array<juce::var> controls;
    auto* strips = new juce::DynamicObject();
    // Every control with a valid strip gets its own entry. The strip entry, and any meter or key
    // print, is made only for the first control found with each strip file name.
    for (const auto& c : layout.controls)
    {
        if (!c.strip.isValid())
            continue;
        const auto& s = c.strip;
        const auto file = fileNameOf (s.image);

        auto* control = new juce::DynamicObject();
        control->setProperty ("id", c.id);
        control->setProperty ("strip", file);
        control->setProperty ("extent", rectVar (c.artExtent()));
        if (c.kind == ControlSpec::Kind::knob)
        {
            control->setProperty ("centre", pointVar (c.centre));
            control->setProperty ("radius", c.radius);
        }
        if (c.kind == ControlSpec::Kind::lever)
            control->setProperty ("well", rectVar (keyWellOf (c)));
        controls.add (juce::var (control));

        if (strips->hasProperty (file))
            continue;
        auto* strip = new juce::DynamicObject();
        strip->setProperty ("count", s.count);
        strip->setProperty ("frame_size", pointVar (s.frameSize));
        // This is the inverse of the k used elsewhere: art pixels per frame pixel.
        strip->setProperty ("art_per_pixel", s.drawSize.x / s.frameSize.x);
        strip->setProperty ("angle_first", s.angleFirst);
        strip->setProperty ("angle_last", s.angleLast);
        const auto frame = juce::Rectangle<float> (s.frameSize.x, s.frameSize.y);
        switch (c.kind)
        {
            case ControlSpec::Kind::knob:
                strip->setProperty ("kind", "knob");
                strip->setProperty ("centre_in_frame", pointVar (s.centreInFrame));
                strip->setProperty ("skirt_radius", skirt[s.image]);
                break;
            case ControlSpec::Kind::vu:
            {
                const auto k = s.frameSize.x / s.drawSize.x;
                strip->setProperty ("kind", "vu");
                strip->setProperty ("pivot", pointVar ((c.pivot - s.position) * k));
                strip->setProperty ("needle", c.needle * k);
                // The rest angle is the default angle when one is set, otherwise the minimum
                // angle.
                strip->setProperty ("angle_rest", c.hasAngleDefault ? c.angleDefault : c.angleMin);
                strip->setProperty ("window", rectVar (meterWindowIn (frame)));
                strip->setProperty ("print", "meter_print.png");
                strip->setProperty ("print_scale", printScale);
                ok = writePng (folder.getChildFile ("meter_print.png"), renderMeterPrint (c, printScale), report) && ok;
                break;
            }
            case ControlSpec::Kind::lever:
            {
                const auto cap = keyCapIn (frame, 1.0f);
                // The print's name is the strip file's stem with "_print.png" added, so "key.png"
                // gives "key_print.png".
                const auto print = file.upToLastOccurrenceOf (".", false, false) + "_print.png";
                strip->setProperty ("kind", "key");
                strip->setProperty ("cap", rectVar (cap));
                strip->setProperty ("lamp", rectVar (keyLampIn (keyTopIn (cap))));
                strip->setProperty ("print", print);
                strip->setProperty ("print_scale", printScale);
                ok = writePng (folder.getChildFile (print), renderKeyPrint (c, printScale), report) && ok;
                break;
            }
            case ControlSpec::Kind::lamp:
                strip->setProperty ("kind", "lamp");
                // The colour is written as a "#" hex string without its alpha part.
                strip->setProperty ("colour", "#" + c.colour.toDisplayString (false));
                break;
            case ControlSpec::Kind::selector:
            case ControlSpec::Kind::toggle:
            case ControlSpec::Kind::display:
                // The remaining kinds have no geometry for the renderer and are marked "none".
                strip->setProperty ("kind", "none");
                break;
        }
        strips->setProperty (file, juce::var (strip));
    }
    scene->setProperty ("controls", controls);
    scene->setProperty ("strips", juce::var (strips));

    const auto sceneFile = folder.getChildFile ("scene.json");
    // scene.json is written last, and its failure also makes the whole call report false.
    ok = sceneFile.replaceWithText (juce::JSON::toString (sceneVar)) && ok;
    report << sceneFile.getFileName() << "\n";
    return ok;
}

} // namespace zqart
