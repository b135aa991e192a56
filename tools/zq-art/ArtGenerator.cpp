/*
 * Draws every bitmap of a hardware-style face and writes them as PNG files. These are a
 * brushed-metal panel with printed scales, lamp holes and key wells; vertical filmstrips for the
 * knobs, meter, keys and lamps; and two brand images. Source pairs the unit's FaceLayout, which
 * gives positions and strip geometry, with its parsed controls JSON, which gives the knob scale
 * legends. writeAll drives the rendering and produces each distinct strip image once. Knob frames
 * are shaded per pixel with 3×3 supersampling, the rest is drawn with juce::Graphics, and every
 * printed string is reported with its height to an optional observer.
 */
#include "ArtGenerator.h"

#include "client/hw/face/HwTheme.h"
#include "unit/Unit.h"

#include <cmath>
#include <map>
#include <set>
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
    // With y growing downwards, 90 degrees lands right of centre and 180 directly below; onRing
    // ({0, 0}, 10, 90) gives (10, 0).
    return {centre.x + radius * std::sin (radians (degrees)), centre.y - radius * std::cos (radians (degrees))};
}

float smoothstep (float edge0, float edge1, float x)
{
    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    // This is an eased ramp from 0 to 1. With edges 0 and 1, x = 0.25 gives 0.15625 and x = 0.5
    // gives 0.5, and x outside the edges clamps.
    return t * t * (3.0f - 2.0f * t);
}

juce::uint8 toByte (float v)
{
    // Maps 0..1 to a byte with rounding and clamping: 0.5 gives 128, anything below 0 gives 0, and
    // anything above 1 gives 255.
    return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (v * 255.0f)));
}

juce::Font condensed (float height, bool bold = true, float kerning = 0.0f)
{
    // The typefaces are loaded once, into function-local statics. When brandTypeface yields null
    // the default sans is used instead, and the size given there is then replaced by withHeight.
    static auto regular = orvane::hw::brandTypeface ("RobotoCondensedRegular_ttf");
    static auto heavy = orvane::hw::brandTypeface ("RobotoCondensedBold_ttf");
    auto typeface = bold ? heavy : regular;
    auto font = typeface != nullptr
                    ? juce::Font (typeface)
                    : juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, bold ? juce::Font::bold : 0);
    return font.withHeight (height).withExtraKerningFactor (kerning);
}

juce::Font sans (float height, float kerning)
{
    static auto heavy = orvane::hw::brandTypeface ("DMSansBold_ttf");
    auto font = heavy != nullptr ? juce::Font (heavy)
                                 : juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::bold);
    return font.withHeight (height).withExtraKerningFactor (kerning);
}

TextObserver& textObserver()
{
    // One observer is shared by every drawing function here, and nothing is reported while it
    // converts to false.
    static TextObserver observer;
    return observer;
}

void printed (const juce::String& text, const juce::Font& font)
{
    if (auto& observer = textObserver())
        observer (text, font.getHeight());
}

//==========================================================================
/** A single-channel float buffer used for soft shadows. */
struct AlphaBuffer
{
    // values holds width * height coverage samples row by row, at index y * width + x. at does no
    // bounds check, while get returns 0 outside the buffer, which the shadow shifts in
    // renderKnobStrip rely on.
    int width, height;
    std::vector<float> values;

    AlphaBuffer (int w, int h)
        : width (w)
        , height (h)
        , values (static_cast<size_t> (w * h), 0.0f)
    {
    }

    float& at (int x, int y) { return values[static_cast<size_t> (y * width + x)]; }
    float get (int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0.0f;
        return values[static_cast<size_t> (y * width + x)];
    }

    static AlphaBuffer fromPath (const juce::Path& path, int w, int h)
    {
        // The path is filled in white on a cleared single-channel image, so each pixel holds its
        // antialiased coverage, rescaled to 0..1 below.
        juce::Image mask (juce::Image::SingleChannel, w, h, true);
        {
            // This Graphics is ended by the closing brace before BitmapData reads the mask.
            juce::Graphics g (mask);
            g.setColour (juce::Colours::white);
            g.fillPath (path);
        }
        AlphaBuffer buffer (w, h);
        const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                buffer.at (x, y) = *data.getPixelPointer (x, y) / 255.0f;
        return buffer;
    }

    // Three box passes approximate a gaussian.
    void blur (int radius)
    {
        // A radius of 0 or less leaves the buffer unchanged; otherwise each pass blurs every row
        // and then every column with a box 2 * radius + 1 wide.
        if (radius < 1)
            return;
        std::vector<float> line;
        for (int pass = 0; pass < 3; ++pass)
        {
            for (int axis = 0; axis < 2; ++axis)
            {
                const int length = axis == 0 ? width : height;
                const int lines = axis == 0 ? height : width;
                line.resize (static_cast<size_t> (length));
                for (int l = 0; l < lines; ++l)
                {
                    // sample reaches row l or column l depending on the axis. The line is copied
                    // out first because results are written back in place over samples the running
                    // sum still needs.
                    auto sample = [&] (int i) -> float& { return axis == 0 ? at (i, l) : at (l, i); };
                    for (int i = 0; i < length; ++i)
                        line[static_cast<size_t> (i)] = sample (i);
                    float sum = 0.0f;
                    // The running sum starts as the window centred on index 0, with indices past
                    // either end clamped to the edge sample. Each step writes the mean and then
                    // slides the window one place, adding the sample that enters and dropping the
                    // one that leaves. With radius 1, every output is the mean of a sample and its
                    // two neighbours.
                    for (int i = -radius; i <= radius; ++i)
                        sum += line[static_cast<size_t> (juce::jlimit (0, length - 1, i))];
                    for (int i = 0; i < length; ++i)
                    {
                        sample (i) = sum / static_cast<float> (2 * radius + 1);
                        sum += line[static_cast<size_t> (juce::jlimit (0, length - 1, i + radius + 1))];
                        sum -= line[static_cast<size_t> (juce::jlimit (0, length - 1, i - radius))];
                    }
                }
            }
        }
    }

    juce::Image toImage (juce::Colour colour, float opacity) const
    {
        // The buffer, scaled by opacity, becomes the alpha of one flat colour, premultiplied as
        // JUCE ARGB images store it.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
                p->setARGB (toByte (get (x, y) * opacity), colour.getRed(), colour.getGreen(), colour.getBlue());
                p->premultiply();
            }
        }
        return image;
    }
};

juce::Image softShadow (const juce::Path& shape, int w, int h, float blurRadius, float opacity)
{
    auto buffer = AlphaBuffer::fromPath (shape, w, h);
    // The box radius is the shadow radius over 1.7, rounded, so 9 gives 5. The image is w by h
    // with the shape at its own coordinates, so the caller offsets it when drawing.
    buffer.blur (juce::roundToInt (blurRadius / 1.7f));
    return buffer.toImage (juce::Colours::black, opacity);
}

//==========================================================================
struct Vec3
{
    float x, y, z;
    Vec3 normalised() const
    {
        const auto l = std::sqrt (x * x + y * y + z * z);
        return {x / l, y / l, z / l};
    }
    float dot (const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
};

// Key light from the upper left, as in a studio photograph of the unit.
const Vec3 lightDir = Vec3{-0.45f, -0.62f, 0.64f}.normalised();
// This is the half vector between the light and a viewer looking along +z, used for the specular
// term.
const Vec3 halfway = Vec3{lightDir.x, lightDir.y, lightDir.z + 1.0f}.normalised();

float lit (const Vec3& n, float albedo, float specular, float shininess)
{
    const auto diffuse = std::max (0.0f, n.dot (lightDir));
    const auto highlight = std::pow (std::max (0.0f, n.dot (halfway)), shininess);
    // A soft overhead fill keeps black plastic from going flat.
    const auto fill = 0.5f + 0.5f * n.z;
    // The result is ambient 0.35 plus diffuse, scaled by albedo, plus the highlight raised to
    // shininess and a small fill. A normal facing the viewer with albedo 0.065, specular 0.30 and
    // shininess 40 comes to about 0.08.
    return albedo * (0.35f + 0.65f * diffuse) + specular * highlight + 0.025f * fill;
}

struct Shade
{
    // value is the sample's brightness; coverage is 1 on the knob and 0 outside it.
    float value = 0.0f;
    float coverage = 0.0f;
};

/** One sample of a black skirted knob at rotation theta (radians), relative to its centre. */
Shade knobSample (float dx, float dy, float R, float theta)
{
    const auto d = std::sqrt (dx * dx + dy * dy);
    if (d > R)
        return {};

    // phi is the sample's angle clockwise from 12 o'clock, matching onRing. psi measures that
    // angle from the pointer, so features tied to psi turn with the knob while the lighting stays
    // fixed.
    const auto phi = std::atan2 (dx, -dy);
    const auto psi = phi - theta;
    const juce::Point<float> radial = d > 1.0e-4f ? juce::Point<float> (dx / d, dy / d) : juce::Point<float>();
    const juce::Point<float> tangential{-radial.y, radial.x};
    // Coordinates along and across the pointer.
    const auto along = d * std::cos (psi);
    const auto across = d * std::sin (psi);

    // Normals lean outward along the radius by tilt and sideways by tangent, with z fixed at 1
    // before normalising. At the exact centre radial is zero, so the normal there faces the
    // viewer.
    auto normalFor = [&] (float tilt, float tangent) {
        return Vec3{tilt * radial.x + tangent * tangential.x, tilt * radial.y + tangent * tangential.y, 1.0f}
            .normalised();
    };

    Shade s;
    s.coverage = 1.0f;
    // The radius bands, from outside in: the skirt from 0.69 R, a dark groove from 0.655 R, the
    // fluted shoulder from 0.54 R, and the flat top inside that.
    const float capTop = 0.54f * R, capEdge = 0.655f * R, skirtIn = 0.69f * R;

    if (d >= skirtIn)
    {
        // Over its outer 8% the skirt tilts much further outward, so the rim rolls away.
        auto tilt = 0.30f + 1.5f * smoothstep (0.92f * R, R, d);
        tilt -= 0.6f * (1.0f - smoothstep (skirtIn, skirtIn + 0.03f * R, d)); // inner wall faces the cap
        auto value = lit (normalFor (tilt, 0.0f), 0.055f, 0.42f, 9.0f);
        // The cap shades the skirt on the side away from the light.
        const auto ox = dx - 0.05f * R, oy = dy - 0.075f * R;
        // Centred a little below and right of the knob's centre, this darkens the skirt by up to
        // 45% within 0.66 R of that point and fades out by 0.84 R.
        value *= 1.0f - 0.45f * (1.0f - smoothstep (0.66f * R, 0.84f * R, std::sqrt (ox * ox + oy * oy)));
        // This is the pointer line on the skirt: from 0.745 R to 0.955 R along the pointer and
        // 0.042 R wide, relit with a high albedo.
        if (along > 0.745f * R && along < 0.955f * R && std::abs (across) < 0.021f * R)
            value = lit (normalFor (tilt, 0.0f), 0.86f, 0.1f, 16.0f);
        s.value = value;
    }
    else if (d >= capEdge)
    {
        s.value = 0.012f + 0.02f * smoothstep (capEdge, skirtIn, d);
    }
    else if (d >= capTop)
    {
        // Fluted grip on the shoulder of the cap.
        constexpr float flutes = 30.0f;
        const auto tilt = 0.25f + 1.1f * smoothstep (capTop, capEdge, d);
        // sin (30 psi) gives 30 flutes per turn, and because psi includes theta they rotate with
        // the knob.
        const auto flute = std::sin (flutes * psi);
        auto value = lit (normalFor (tilt, 0.55f * flute), 0.06f, 0.42f, 22.0f);
        value *= 0.78f + 0.22f * std::cos (flutes * psi);
        s.value = value;
    }
    else
    {
        const auto tilt = 0.10f * d / capTop;
        auto value = lit (normalFor (tilt, 0.0f), 0.065f, 0.30f, 40.0f);
        // Spun finish: faint concentric rings catch the light.
        value += 0.006f * std::sin (d * 1.9f);
        // The soft box above the unit reflects in the flat top.
        const auto bx = (dx + 0.3f * capTop) / (0.55f * capTop), by = (dy + 0.42f * capTop) / (0.55f * capTop);
        value += 0.06f * std::exp (-(bx * bx + by * by));
        // The pointer continues across the top, from 0.11 R to 0.5 R along it.
        if (along > 0.11f * R && along < 0.5f * R && std::abs (across) < 0.017f * R)
            value = lit (normalFor (tilt, 0.0f), 0.9f, 0.1f, 30.0f);
        s.value = value;
    }
    return s;
}

void fillPixel (juce::Image::BitmapData& data, int x, int y, float r, float g, float b, float a)
{
    // Takes straight colour and alpha in 0..1 and stores them premultiplied.
    auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
    p->setARGB (toByte (a), toByte (r), toByte (g), toByte (b));
    p->premultiply();
}

//==========================================================================
/** Brushed aluminium: horizontal grain with long streaks and a soft sheen. */
void brushMetal (juce::Image& image, juce::Rectangle<int> area, float base, float grain, juce::Random& random,
                 juce::Colour tint)
{
    // All randomness comes from the caller's Random, drawn in a fixed order. A fixed seed
    // therefore gives the same texture every run, and any added draw changes it.
    const int w = area.getWidth(), h = area.getHeight();
    std::vector<float> rowOffset (static_cast<size_t> (h));
    for (auto& v : rowOffset)
        v = (random.nextFloat() - 0.5f) * grain;

    // Faint mottling from handling and anodising, far coarser than the grain.
    constexpr int cells = 24;
    // A 25 by 25 grid of knots spans the whole area, and mottleAt eases between the four knots
    // around a position normalised to 0..1.
    std::vector<float> mottle (static_cast<size_t> ((cells + 1) * (cells + 1)));
    for (auto& v : mottle)
        v = (random.nextFloat() - 0.5f) * 0.6f * grain;
    const auto mottleAt = [&mottle] (float fx, float fy)
    {
        const auto gx = fx * cells, gy = fy * cells;
        // The cell index is held at cells - 1, so a position of exactly 1 uses the last cell with
        // weight 1 instead of reading past the grid.
        const auto ix = std::min (cells - 1, static_cast<int> (gx)), iy = std::min (cells - 1, static_cast<int> (gy));
        const auto tx = smoothstep (0.0f, 1.0f, gx - static_cast<float> (ix));
        const auto ty = smoothstep (0.0f, 1.0f, gy - static_cast<float> (iy));
        const auto at = [&mottle] (int x, int y) { return mottle[static_cast<size_t> (y * (cells + 1) + x)]; };
        const auto top = at (ix, iy) + (at (ix + 1, iy) - at (ix, iy)) * tx;
        const auto bottom = at (ix, iy + 1) + (at (ix + 1, iy + 1) - at (ix, iy + 1)) * tx;
        return top + (bottom - top) * ty;
    };

    std::vector<float> streak (static_cast<size_t> (w));
    // With the area given to BitmapData, px and y count from the area's top left corner.
    juce::Image::BitmapData data (image, area.getX(), area.getY(), w, h, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        // Each row carries a slowly varying streak: random knots, linearly joined.
        int x = 0;
        float from = (random.nextFloat() - 0.5f) * grain;
        while (x < w)
        {
            // Knots fall 40 to 299 pixels apart. The last span may run past the right edge, and
            // only its part inside the row is written.
            const int span = 40 + random.nextInt (260);
            const float to = (random.nextFloat() - 0.5f) * grain;
            for (int i = 0; i < span && x + i < w; ++i)
                streak[static_cast<size_t> (x + i)] =
                    from + (to - from) * static_cast<float> (i) / static_cast<float> (span);
            x += span;
            from = to;
        }

        // max (1, ...) keeps a one-pixel-tall area from dividing by zero; fx below does the same
        // for width.
        const auto fy = static_cast<float> (y) / static_cast<float> (std::max (1, h - 1));
        for (int px = 0; px < w; ++px)
        {
            const auto fx = static_cast<float> (px) / static_cast<float> (std::max (1, w - 1));
            // Broad sheen across the plate, a little brighter at the top.
            const auto sheen =
                0.035f * std::cos ((fx - 0.3f) * 2.4f) - 0.05f * fy + 0.012f * std::sin (fx * 9.0f + 0.7f);
            const auto v = base + sheen + mottleAt (fx, fy) + rowOffset[static_cast<size_t> (y)] +
                           streak[static_cast<size_t> (px)];
            auto* p = data.getPixelPointer (px, y);
            const auto r = toByte (v * tint.getFloatRed()), g = toByte (v * tint.getFloatGreen()),
                       b = toByte (v * tint.getFloatBlue());
            // Both pixel layouts occur, since renderPanel passes its RGB panel and its ARGB window
            // plate; either way the result is fully opaque.
            if (data.pixelFormat == juce::Image::RGB)
                reinterpret_cast<juce::PixelRGB*> (p)->setARGB (255, r, g, b);
            else
                reinterpret_cast<juce::PixelARGB*> (p)->setARGB (255, r, g, b);
        }
    }
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float r, float slotDegrees)
{
    juce::Path head;
    head.addEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    // The shadow image reaches from the origin to 3 r past the centre, enough for the head plus
    // its blur, and is drawn shifted down and right by a fraction of r.
    auto shadow = softShadow (head, juce::roundToInt (c.x + 3 * r), juce::roundToInt (c.y + 3 * r), r * 0.35f, 0.55f);
    g.setOpacity (1.0f);
    g.drawImageAt (shadow, juce::roundToInt (0.12f * r), juce::roundToInt (0.18f * r));

    // Countersink ring, then the domed head.
    g.setColour (juce::Colour (0xff5c5f63));
    // A ring 8% wider than the head shows around it as the countersink.
    g.fillEllipse (c.x - r * 1.08f, c.y - r * 1.08f, r * 2.16f, r * 2.16f);
    juce::ColourGradient dome (juce::Colour (0xffe9eaec), c.x - 0.45f * r, c.y - 0.5f * r, juce::Colour (0xff6d7075),
                               c.x + 0.8f * r, c.y + 0.9f * r, true);
    dome.addColour (0.45, juce::Colour (0xffb4b7bb));
    g.setGradientFill (dome);
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);

    // The slot and the lip below it turn together about the centre by slotDegrees.
    const auto t = juce::AffineTransform::rotation (radians (slotDegrees), c.x, c.y);
    juce::Path slot;
    slot.addRoundedRectangle (c.x - 0.82f * r, c.y - 0.11f * r, 1.64f * r, 0.22f * r, 0.05f * r);
    g.setColour (juce::Colour (0xff2a2b2e));
    g.fillPath (slot, t);
    juce::Path lip;
    lip.addRectangle (c.x - 0.8f * r, c.y + 0.09f * r, 1.6f * r, 0.05f * r);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillPath (lip, t);
}

void drawTextCentred (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, const juce::Font& font)
{
    printed (text, font);
    g.setFont (font);
    // The box is the text width plus 8 pixels and one font height tall, centred on the point.
    const auto w = font.getStringWidthFloat (text) + 8.0f;
    g.drawText (text, juce::Rectangle<float> (w, font.getHeight()).withCentre (centre), juce::Justification::centred,
                false);
}

const juce::Colour panelInk{0xff1d1e20};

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
        if (i + 1 < legend.size())
        {
            const auto b = legend[i + 1].second;
            // Three minor ticks fall at the quarter points between neighbouring values, the middle
            // one longest. Between -135 and -90 degrees they sit at -123.75, -112.5 and -101.25.
            for (int m = 1; m < 4; ++m)
            {
                const auto am = a + (b - a) * static_cast<float> (m) / 4.0f;
                g.drawLine (juce::Line<float> (onRing (c, R + 12.0f, am), onRing (c, R + (m == 2 ? 26.0f : 22.0f), am)),
                            2.6f);
            }
        }
    }

    // Labels sit 64 pixels outside the knob radius, and a unit, when given, sits 50 pixels below
    // the knob's edge.
    const auto labelFont = condensed (44.0f, true);
    for (const auto& [label, angle] : legend)
        drawTextCentred (g, label, onRing (c, R + 64.0f, angle), labelFont);

    if (unit.isNotEmpty())
        drawTextCentred (g, unit, {c.x, c.y + R + 50.0f}, condensed (38.0f, true, 0.12f));

    drawTextCentred (g, knob.label, {c.x, nameY}, condensed (50.0f, true, 0.16f));
}

// k scales the insets from frame pixels into the caller's space. renderKeyStrip passes 1, and
// renderPanel passes art width over frame width, so each well fits its key's cap. The cap is inset
// 8 at the left and 6 at the top, leaving 16 at the right and 14 at the bottom.
juce::Rectangle<float> keyCapIn (juce::Rectangle<float> frame, float k)
{
    // The cap leaves room on the lower right for its shadow.
    return {frame.getX() + 8.0f * k, frame.getY() + 6.0f * k, frame.getWidth() - 24.0f * k,
            frame.getHeight() - 20.0f * k};
}

void drawMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink)
{
    // A ring cut by a meter needle: the maker's mark.
    const auto s = std::min (box.getWidth(), box.getHeight());
    const auto c = box.getCentre();
    const auto ringWidth = 0.13f * s;
    const auto r = 0.5f * s - 0.5f * ringWidth;
    g.setColour (ink);
    juce::Path ring;
    // The ring runs clockwise from 38 to 352 degrees, leaving a gap near 12 o'clock through which
    // the needle, tipped at 23 degrees, passes.
    ring.addCentredArc (c.x, c.y, r, r, 0.0f, radians (38.0f), radians (360.0f - 8.0f), true);
    g.strokePath (ring, juce::PathStrokeType (ringWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    juce::Path needle;
    const auto tip = onRing (c, 0.5f * s, 23.0f);
    // The needle's base, and the disc drawn over it, sit below and slightly left of the centre.
    const auto base = c + juce::Point<float> (-0.06f * s, 0.16f * s);
    needle.addTriangle (base.translated (-0.07f * s, 0.0f), base.translated (0.07f * s, 0.0f), tip);
    g.fillPath (needle);
    g.fillEllipse (juce::Rectangle<float> (0.2f * s, 0.2f * s).withCentre (base));
}
} // namespace

//==============================================================================
void observePrintedText (TextObserver observer)
{
    // Replaces the shared observer; renderPanel swaps it while drawing the meter and then puts it
    // back.
    textObserver() = std::move (observer);
}

Source Source::fromUnit()
{
    // The layout supplies the geometry and any errors; the controls JSON is kept parsed for legend
    // lookups.
    const auto unit = dided::makeUnit();
    Source source;
    source.layout = FaceLayout::forUnit (unit);
    source.document = juce::JSON::parse (unit.face.controlsJson);
    return source;
}

const ControlSpec& Source::control (const juce::String& id) const
{
    for (const auto& c : layout.controls)
        if (c.id == id)
            return c;
    // An unknown id yields one shared default ControlSpec, so lookups never fail and callers see
    // default values.
    static const ControlSpec none;
    return none;
}

juce::Array<std::pair<juce::String, float>> Source::legend (const juce::String& controlId) const
{
    juce::Array<std::pair<juce::String, float>> result;
    // Every control in the document with a matching id contributes its scale entries in order, as
    // pairs of label and angle in degrees. A missing control or scale gives an empty legend.
    if (const auto* controls = document["controls"].getArray())
        for (const auto& c : *controls)
            if (c["id"].toString() == controlId)
                if (const auto* entries = c["scale"].getArray())
                    for (const auto& e : *entries)
                        result.add ({e["label"].toString(), static_cast<float> (static_cast<double> (e["angle"]))});
    return result;
}

//==============================================================================
juce::Image renderKnobStrip (const ControlSpec& knob, float R)
{
    const auto& strip = knob.strip;
    const int fw = juce::roundToInt (strip.frameSize.x), fh = juce::roundToInt (strip.frameSize.y);
    const auto c = strip.centreInFrame;

    // The shadow does not turn with the knob: one soft drop shadow plus a tight contact shadow.
    juce::Path disc;
    disc.addEllipse (c.x - R, c.y - R, 2 * R, 2 * R);
    auto drop = AlphaBuffer::fromPath (disc, fw, fh);
    {
        AlphaBuffer shifted (fw, fh);
        // With R = 80, the drop shadow is the disc moved 8 right and 12 down, blurred with box
        // radius 6. The contact shadow moves 2 and 3 and blurs with radius 2.
        const int ox = juce::roundToInt (0.10f * R), oy = juce::roundToInt (0.15f * R);
        // get returns 0 outside the buffer, so the band uncovered by the shift stays clear.
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x)
                shifted.at (x, y) = drop.get (x - ox, y - oy);
        drop = shifted;
    }
    drop.blur (juce::roundToInt (0.07f * R));
    auto contact = AlphaBuffer::fromPath (disc, fw, fh);
    {
        AlphaBuffer shifted (fw, fh);
        const int ox = juce::roundToInt (0.025f * R), oy = juce::roundToInt (0.04f * R);
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x)
                shifted.at (x, y) = contact.get (x - ox, y - oy);
        contact = shifted;
    }
    contact.blur (juce::roundToInt (0.02f * R));

    juce::Image image (juce::Image::ARGB, fw, fh * strip.count, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    constexpr int ss = 3;
    for (int frame = 0; frame < strip.count; ++frame)
    {
        // Frames step evenly from angleFirst to angleLast: with 5 frames from -135 to 135 degrees,
        // frame 2 is at 0. A single frame uses angleFirst.
        const auto degrees = strip.angleFirst + (strip.angleLast - strip.angleFirst) * static_cast<float> (frame) /
                                                    static_cast<float> (std::max (1, strip.count - 1));
        const auto theta = radians (degrees);
        for (int y = 0; y < fh; ++y)
        {
            for (int x = 0; x < fw; ++x)
            {
                float sum = 0.0f, cover = 0.0f;
                for (int sy = 0; sy < ss; ++sy)
                {
                    for (int sx = 0; sx < ss; ++sx)
                    {
                        // Nine samples per pixel, at offsets 1/6, 1/2 and 5/6 on each axis,
                        // measured from the knob centre.
                        const auto px = static_cast<float> (x) + (static_cast<float> (sx) + 0.5f) / ss - c.x;
                        const auto py = static_cast<float> (y) + (static_cast<float> (sy) + 0.5f) / ss - c.y;
                        const auto s = knobSample (px, py, R, theta);
                        sum += s.value * s.coverage;
                        cover += s.coverage;
                    }
                }
                cover /= static_cast<float> (ss * ss);
                // sum holds covered samples only, so this is their mean brightness: with 4 of 9
                // samples covered, cover is 4/9 and value is sum / 4.
                const auto value = cover > 0.0f ? sum / (cover * ss * ss) : 0.0f;
                // The two shadows combine like stacked translucent layers; full drop and full
                // contact give 1 - 0.38 * 0.5 = 0.81.
                const auto shadow = 1.0f - (1.0f - 0.62f * drop.get (x, y)) * (1.0f - 0.5f * contact.get (x, y));
                // The knob is composited over its black shadow, so alpha adds the shadow's share
                // of the uncovered part. The shadow adds no light, so the colour is the knob's
                // premultiplied value divided back by alpha, ready for fillPixel to premultiply
                // again.
                const auto alpha = cover + (1.0f - cover) * shadow;
                const auto colour = alpha > 0.0f ? value * cover / alpha : 0.0f;
                // A hint of warmth in the black plastic.
                fillPixel (data, x, frame * fh + y, colour * 1.02f, colour, colour * 0.98f, alpha);
            }
        }
    }
    return image;
}

//==============================================================================
juce::Image renderMeterFrame (const ControlSpec& vu, float needleDegrees)
{
    const auto& strip = vu.strip;
    const int fw = juce::roundToInt (strip.frameSize.x), fh = juce::roundToInt (strip.frameSize.y);
    // k converts art-space lengths to frame pixels. The pivot and needle length come from art
    // space, measured from the strip's position.
    const auto k = strip.frameSize.x / strip.drawSize.x; // art pixels to frame pixels
    const auto origin = strip.position;
    const juce::Point<float> pivot{(vu.pivot.x - origin.x) * k, (vu.pivot.y - origin.y) * k};
    const auto needleLength = vu.needle * k;

    juce::Image image (juce::Image::ARGB, fw, fh, true);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto frame = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (fw), static_cast<float> (fh));
    // The scale window is inset 19 pixels at the sides and 17 at top and bottom, and the block
    // below is clipped to its rounded outline.
    const auto window = frame.reduced (19.0f, 17.0f);

    // Black moulded bezel.
    juce::ColourGradient bezel (juce::Colour (0xff2a2b2e), 0.0f, 0.0f, juce::Colour (0xff0b0b0c), 0.0f,
                                static_cast<float> (fh), false);
    g.setGradientFill (bezel);
    g.fillRoundedRectangle (frame, 12.0f);
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.drawRoundedRectangle (frame.reduced (1.5f), 11.0f, 1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawRoundedRectangle (window.expanded (2.0f), 7.0f, 3.0f);

    // Cream scale plate.
    {
        juce::Graphics::ScopedSaveState clip (g);
        juce::Path windowPath;
        windowPath.addRoundedRectangle (window, 6.0f);
        g.reduceClipRegion (windowPath);

        juce::ColourGradient face (juce::Colour (0xfff3e9cb), window.getCentreX(),
                                   window.getY() + 0.35f * window.getHeight(), juce::Colour (0xffdccaa0), window.getX(),
                                   window.getBottom(), true);
        g.setGradientFill (face);
        g.fillRect (window);

        const juce::Colour ink (0xff2b2722), red (0xffb8261c);
        const auto markFor = [&vu] (float db)
        {
            const auto& m = vu.marks;
            // A piecewise-linear lookup in marks, which needs at least two entries in ascending
            // dB. It uses the first segment whose upper dB is not below db, and values past either
            // end extrapolate from the end segment. With marks (-20, -45), (0, 30), (3, 45), -10
            // dB maps to -7.5 degrees.
            size_t i = 1;
            while (i + 1 < m.size() && m[i].first < db)
                ++i;
            const auto& a = m[i - 1];
            const auto& b = m[i];
            return a.second + (b.second - a.second) * (db - a.first) / (b.first - a.first);
        };

        // The scale arc lies at 74% of the needle length from the pivot.
        const auto arcRadius = 0.74f * needleLength;
        const auto zeroAngle = markFor (0.0f);
        const auto lo = vu.marks.front().second, hi = vu.marks.back().second;

        // Scale arc: black to 0 dB, a red band above it.
        juce::Path arc;
        arc.addCentredArc (pivot.x, pivot.y, arcRadius, arcRadius, 0.0f, radians (lo), radians (zeroAngle), true);
        g.setColour (ink);
        g.strokePath (arc, juce::PathStrokeType (2.4f));
        juce::Path band;
        band.addCentredArc (pivot.x, pivot.y, arcRadius + 5.0f, arcRadius + 5.0f, 0.0f, radians (zeroAngle),
                            radians (hi), true);
        g.setColour (red);
        g.strokePath (band, juce::PathStrokeType (10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        // Ticks fall every 5 dB from the first mark to the last, with 0.01 of slack for float
        // steps. Multiples of 10 are long and ticks above 0 dB are red.
        for (float db = vu.marks.front().first; db <= vu.marks.back().first + 0.01f; db += 5.0f)
        {
            const auto angle = markFor (db);
            const bool major = std::fmod (std::abs (db), 10.0f) < 0.01f;
            g.setColour (db > 0.0f ? red : ink);
            g.drawLine (juce::Line<float> (onRing (pivot, arcRadius, angle),
                                           onRing (pivot, arcRadius + (major ? 24.0f : 14.0f), angle)),
                        major ? 3.0f : 2.0f);
        }

        const auto numberFont = condensed (29.0f, true);
        for (const auto& [db, angle] : vu.marks)
        {
            // Positive marks get a plus sign and negative marks a sign prefix before their
            // magnitude, each rounded to whole dB; zero prints as 0.
            const auto text = db > 0.0f ? "+" + juce::String (juce::roundToInt (db))
                                        : (db < 0.0f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) +
                                                           juce::String (juce::roundToInt (-db))
                                                     : juce::String ("0"));
            g.setColour (db > 0.0f ? red : ink);
            drawTextCentred (g, text, onRing (pivot, arcRadius + 44.0f, angle), numberFont);
        }

        g.setColour (ink);
        drawTextCentred (g, "DECIBELS", {pivot.x, pivot.y - 0.52f * needleLength}, condensed (28.0f, true, 0.3f));
        g.setColour (ink.withAlpha (0.75f));
        // The sign hints sit 30 pixels inside the arc, 4 degrees in from each end.
        drawTextCentred (g, juce::CharPointer_UTF8 ("\xe2\x88\x92"), onRing (pivot, arcRadius - 30.0f, lo + 4.0f),
                         condensed (30.0f));
        g.setColour (red);
        drawTextCentred (g, "+", onRing (pivot, arcRadius - 30.0f, hi - 4.0f), condensed (30.0f));

        // Needle: a soft shadow on the scale, then the blade itself.
        const auto blade = [&] (juce::Point<float> offset, float widen)
        {
            const auto base = pivot + offset; // the pivot hides below the window
            const auto tip = onRing (pivot, needleLength, needleDegrees) + offset;
            // across is perpendicular to the needle's direction, so the blade tapers from 1.9 +
            // widen each side at the base to 0.6 + widen at the tip.
            const auto across =
                juce::Point<float> (std::cos (radians (needleDegrees)), std::sin (radians (needleDegrees)));
            juce::Path p;
            p.startNewSubPath (base + across * (1.9f + widen));
            p.lineTo (tip + across * (0.6f + widen));
            p.lineTo (tip - across * (0.6f + widen));
            p.lineTo (base - across * (1.9f + widen));
            p.closeSubPath();
            return p;
        };
        // Three widened copies offset by (7, 9), each 5% black, overlap so the shadow is darkest
        // along its middle.
        for (int i = 3; i >= 1; --i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.05f));
            g.fillPath (blade ({7.0f, 9.0f}, 1.4f * static_cast<float> (i)));
        }
        g.setColour (juce::Colour (0xff151515));
        g.fillPath (blade ({}, 0.0f));

        // Shade under the bezel lip and light falling off towards the bottom.
        juce::ColourGradient lip (juce::Colours::black.withAlpha (0.35f), 0.0f, window.getY(),
                                  juce::Colours::transparentBlack, 0.0f, window.getY() + 26.0f, false);
        g.setGradientFill (lip);
        g.fillRect (window);
        juce::ColourGradient side (juce::Colours::black.withAlpha (0.22f), window.getX(), 0.0f,
                                   juce::Colours::transparentBlack, window.getX() + 22.0f, 0.0f, false);
        g.setGradientFill (side);
        g.fillRect (window);

        // Reflection on the glass.
        juce::Path glare;
        glare.startNewSubPath (window.getX(), window.getY());
        glare.lineTo (window.getX() + 0.55f * window.getWidth(), window.getY());
        glare.lineTo (window.getX() + 0.25f * window.getWidth(), window.getBottom());
        glare.lineTo (window.getX(), window.getBottom());
        glare.closeSubPath();
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.13f), window.getX(), window.getY(),
                                    juce::Colours::white.withAlpha (0.0f), window.getX() + 0.4f * window.getWidth(),
                                    window.getY() + 0.5f * window.getHeight(), false);
        g.setGradientFill (sheen);
        g.fillPath (glare);
    }

    // Drawn after the clip is restored, this highlight lies on the bezel just below the window.
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.drawLine (window.getX() + 6.0f, window.getBottom() + 2.0f, window.getRight() - 6.0f, window.getBottom() + 2.0f,
                1.5f);
    return image;
}

juce::Image renderMeterStrip (const ControlSpec& vu)
{
    const auto& strip = vu.strip;
    const int fw = juce::roundToInt (strip.frameSize.x), fh = juce::roundToInt (strip.frameSize.y);
    juce::Image image (juce::Image::ARGB, fw, fh * strip.count, true);
    juce::Graphics g (image);
    // Every frame is a complete meter drawn at its own needle angle and stacked at y = i * fh.
    // Each frame reports its words to the text observer again.
    for (int i = 0; i < strip.count; ++i)
    {
        const auto angle = strip.angleFirst + (strip.angleLast - strip.angleFirst) * static_cast<float> (i) /
                                                  static_cast<float> (std::max (1, strip.count - 1));
        // drawImageAt uses the context's current opacity, so it is pinned to 1.
        g.setOpacity (1.0f);
        g.drawImageAt (renderMeterFrame (vu, angle), 0, i * fh);
    }
    return image;
}

//==============================================================================
juce::Image renderKeyStrip (const ControlSpec& key, const juce::String& legend, bool hasLamp)
{
    const auto& strip = key.strip;
    const int fw = juce::roundToInt (strip.frameSize.x), fh = juce::roundToInt (strip.frameSize.y);
    juce::Image image (juce::Image::ARGB, fw, fh * strip.count, true);
    juce::Graphics g (image);

    const auto frame = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (fw), static_cast<float> (fh));
    const auto cap = keyCapIn (frame, 1.0f);

    for (int state = 0; state < strip.count; ++state)
    {
        // State 0 is the key up, and every later state draws it pressed.
        const bool in = state > 0;
        // The saved state restores the origin each frame; setOrigin is relative and would
        // otherwise accumulate.
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (0, state * fh);

        // Pressed keys sit deeper: smaller, closer shadow.
        const auto capNow = in ? cap.translated (1.0f, 3.0f) : cap;
        juce::Path capPath;
        capPath.addRoundedRectangle (capNow, 5.0f);
        const auto shadowOffset = in ? juce::Point<float> (2.0f, 3.0f) : juce::Point<float> (6.0f, 9.0f);
        // An up key's shadow is blurred 9 and offset (6, 9); a pressed key's is blurred 4 and
        // offset (2, 3).
        auto shadow = softShadow (capPath, fw, fh, in ? 4.0f : 9.0f, in ? 0.55f : 0.6f);
        g.setOpacity (1.0f);
        g.drawImageAt (shadow, juce::roundToInt (shadowOffset.x), juce::roundToInt (shadowOffset.y));

        // Cap: black moulded plastic, bevelled, with a dished top.
        const auto body = juce::Colour (in ? 0xff151618 : 0xff1c1d20);
        juce::ColourGradient side (body.brighter (0.5f), capNow.getX(), capNow.getY(), body.darker (0.6f),
                                   capNow.getX(), capNow.getBottom(), false);
        g.setGradientFill (side);
        g.fillPath (capPath);
        // The dished top is the cap inset 6 across and 5 down, with 2 more taken off the bottom.
        const auto top = capNow.reduced (6.0f, 5.0f).withTrimmedBottom (2.0f);
        juce::ColourGradient dish (body.brighter (0.25f), top.getX(), top.getY(), body.darker (0.2f), top.getX(),
                                   top.getBottom(), false);
        g.setGradientFill (dish);
        g.fillRoundedRectangle (top, 3.5f);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawLine (top.getX() + 3.0f, top.getY() + 0.5f, top.getRight() - 3.0f, top.getY() + 0.5f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawRoundedRectangle (capNow, 5.0f, 1.0f);

        // Indicator window along the top of the cap.
        if (hasLamp)
        {
            const auto lamp = juce::Rectangle<float> (top.getWidth() * 0.42f, 6.0f)
                                  .withCentre ({top.getCentreX(), top.getY() + 10.0f});
            const juce::Colour amber (0xfff8a609);
            if (in)
            {
                g.setColour (amber.withAlpha (0.35f));
                g.fillRoundedRectangle (lamp.expanded (4.0f, 3.0f), 4.0f);
                juce::ColourGradient glow (juce::Colour (0xfffff0c0), lamp.getCentreX(), lamp.getCentreY(), amber,
                                           lamp.getRight(), lamp.getCentreY(), true);
                g.setGradientFill (glow);
            }
            else
            {
                g.setColour (juce::Colour (0xff3a2a0c));
            }
            g.fillRoundedRectangle (lamp, 2.0f);
            g.setColour (juce::Colours::white.withAlpha (in ? 0.5f : 0.15f));
            g.drawLine (lamp.getX() + 2.0f, lamp.getY() + 1.0f, lamp.getRight() - 2.0f, lamp.getY() + 1.0f, 1.0f);
        }

        // Engraved, white-filled legend.
        // Sized to stay legible in the smallest window; a legend too long for one line takes two.
        auto font = condensed (28.5f, true, legend.length() > 8 ? 0.04f : 0.12f);
        // A legend longer than 8 characters gets less kerning and less trimmed from the top.
        // drawFittedText may wrap to two lines, and with a minimum scale of 1 it never squeezes
        // the glyphs.
        const auto textBox = top.withTrimmedTop (legend.length() > 8 ? 12.0f : 16.0f).toNearestInt();
        printed (legend, font);
        g.setFont (font);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // A black copy one pixel lower sits under the light legend as its engraved edge.
        g.drawFittedText (legend, textBox.translated (0, 1), juce::Justification::centred, 2, 1.0f);
        g.setColour (juce::Colour (0xffe9e6dd).withAlpha (in ? 0.82f : 0.92f));
        g.drawFittedText (legend, textBox, juce::Justification::centred, 2, 1.0f);
    }
    return image;
}

juce::Image renderLampStrip (const ControlSpec& lamp)
{
    const auto& strip = lamp.strip;
    const int fw = juce::roundToInt (strip.frameSize.x), fh = juce::roundToInt (strip.frameSize.y);
    juce::Image image (juce::Image::ARGB, fw, fh * strip.count, true);
    juce::Graphics g (image);
    const auto colour = lamp.colour;

    for (int state = 0; state < strip.count; ++state)
    {
        // State 0 is the lamp off, and every later state is on.
        const bool on = state > 0;
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (0, state * fh);
        const juce::Point<float> c{0.5f * static_cast<float> (fw), 0.5f * static_cast<float> (fh)};
        // The bezel spans the frame's shorter side less 1.5 pixels on each side, and the lens
        // radius is 66% of the bezel's.
        const auto outer = 0.5f * static_cast<float> (std::min (fw, fh)) - 1.5f;
        const auto lens = 0.66f * outer;

        // Chrome bezel.
        juce::ColourGradient chrome (juce::Colour (0xfff4f5f6), c.x - outer, c.y - outer, juce::Colour (0xff55585d),
                                     c.x + outer, c.y + outer, false);
        chrome.addColour (0.5, juce::Colour (0xff9ea2a7));
        g.setGradientFill (chrome);
        g.fillEllipse (c.x - outer, c.y - outer, 2 * outer, 2 * outer);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawEllipse (c.x - outer, c.y - outer, 2 * outer, 2 * outer, 1.0f);
        g.setColour (juce::Colour (0xff17181a));
        g.fillEllipse (c.x - lens - 1.5f, c.y - lens - 1.5f, 2 * lens + 3.0f, 2 * lens + 3.0f);

        // Domed lens: dark tinted glass, or glowing from within.
        if (on)
        {
            // When on, a pale core fades through the brightened lamp colour, and a faint halo ring
            // follows; when off, the lens is the colour darkened.
            juce::ColourGradient glow (juce::Colour (0xfffff6dc), c.x - 0.15f * lens, c.y - 0.15f * lens,
                                       colour.darker (0.2f), c.x + lens, c.y + lens, true);
            glow.addColour (0.35, colour.brighter (0.45f));
            g.setGradientFill (glow);
        }
        else
        {
            juce::ColourGradient dark (colour.darker (1.6f).withMultipliedSaturation (0.8f), c.x - 0.3f * lens,
                                       c.y - 0.3f * lens, colour.darker (4.0f), c.x + lens, c.y + lens, true);
            g.setGradientFill (dark);
        }
        g.fillEllipse (c.x - lens, c.y - lens, 2 * lens, 2 * lens);
        if (on)
        {
            g.setColour (colour.withAlpha (0.35f));
            g.drawEllipse (c.x - lens - 2.0f, c.y - lens - 2.0f, 2 * lens + 4.0f, 2 * lens + 4.0f, 2.5f);
        }

        // Specular highlight on the dome.
        juce::ColourGradient glint (juce::Colours::white.withAlpha (on ? 0.7f : 0.55f), c.x - 0.35f * lens,
                                    c.y - 0.45f * lens, juce::Colours::white.withAlpha (0.0f), c.x - 0.35f * lens,
                                    c.y + 0.1f * lens, true);
        g.setGradientFill (glint);
        g.fillEllipse (c.x - 0.75f * lens, c.y - 0.8f * lens, 0.8f * lens, 0.55f * lens);
    }
    return image;
}

//==============================================================================
juce::Image renderWordmark (juce::Colour ink)
{
    // The mark fills an h by h square at the left.
    constexpr int w = 987, h = 101;
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);

    drawMark (g, {0.0f, 0.0f, static_cast<float> (h), static_cast<float> (h)}, ink);

    // The name fills the rest of the width exactly.
    juce::GlyphArrangement glyphs;
    // The glyph outlines are stretched independently in x and y to a box starting 34 pixels right
    // of the mark and ending at the image's right edge, 6 pixels from the top and 89 tall. The
    // name's width therefore matches the image whatever the font's metrics.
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
    juce::Image image (juce::Image::ARGB, 512, 512, true);
    juce::Graphics g (image);
    // A 16-pixel margin leaves a 480-pixel mark in the 512-pixel image.
    drawMark (g, {16.0f, 16.0f, 480.0f, 480.0f}, juce::Colour (0xffe6e7e8));
    return image;
}

//==============================================================================
juce::Image renderPanel (const Source& source)
{
    const auto& layout = source.layout;
    const int w = juce::roundToInt (layout.width), h = juce::roundToInt (layout.height);
    // An opaque RGB image; the fixed seed makes the brushed texture the same on every run.
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Random random (1972);

    brushMetal (image, {0, 0, w, h}, 0.74f, 0.035f, random, juce::Colour (0xfff6f8fb));

    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto full = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h));

    // Edges of the plate: light catches the top, the bottom falls into shade.
    juce::ColourGradient topEdge (juce::Colours::white.withAlpha (0.45f), 0.0f, 0.0f, juce::Colours::transparentWhite,
                                  0.0f, 10.0f, false);
    g.setGradientFill (topEdge);
    g.fillRect (full.withHeight (10.0f));
    juce::ColourGradient bottomEdge (juce::Colours::transparentBlack, 0.0f, full.getBottom() - 16.0f,
                                     juce::Colours::black.withAlpha (0.45f), 0.0f, full.getBottom(), false);
    g.setGradientFill (bottomEdge);
    g.fillRect (full.withTop (full.getBottom() - 16.0f));
    // Each side darkens from its edge 8 pixels inward. The right side's gradient runs right to
    // left, hence the min and max when building its rectangle.
    for (const auto& [x0, x1, a] :
         {std::tuple{0.0f, 8.0f, 0.25f}, std::tuple{full.getRight(), full.getRight() - 8.0f, 0.35f}})
    {
        juce::ColourGradient edge (juce::Colours::black.withAlpha (a), x0, 0.0f, juce::Colours::transparentBlack, x1,
                                   0.0f, false);
        g.setGradientFill (edge);
        g.fillRect (
            juce::Rectangle<float>::leftTopRightBottom (std::min (x0, x1), 0.0f, std::max (x0, x1), full.getBottom()));
    }
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRect (full, 2.0f);

    // Black anodised window plate behind the meter and the maker's texts, set into the panel.
    const auto& vu = source.control ("vu");
    const auto plate = juce::Rectangle<float>::leftTopRightBottom (2036.0f, 200.0f, 2966.0f, 1150.0f);
    {
        juce::Image blackMetal (juce::Image::ARGB, juce::roundToInt (plate.getWidth()),
                                juce::roundToInt (plate.getHeight()), true);
        // A separate Random keeps the plate's texture independent of how many values the panel
        // texture drew.
        juce::Random plateRandom (451);
        brushMetal (blackMetal, blackMetal.getBounds(), 0.12f, 0.018f, plateRandom, juce::Colour (0xfff0f2f6));
        juce::Path platePath;
        platePath.addRoundedRectangle (plate, 10.0f);
        // Clipping to the rounded plate keeps the square metal image and the inset shading inside
        // its outline.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (platePath);
        g.setOpacity (1.0f);
        g.drawImageAt (blackMetal, juce::roundToInt (plate.getX()), juce::roundToInt (plate.getY()));
        juce::ColourGradient inset (juce::Colours::black.withAlpha (0.6f), 0.0f, plate.getY(),
                                    juce::Colours::transparentBlack, 0.0f, plate.getY() + 18.0f, false);
        g.setGradientFill (inset);
        g.fillRect (plate);
        juce::ColourGradient insetLeft (juce::Colours::black.withAlpha (0.45f), plate.getX(), 0.0f,
                                        juce::Colours::transparentBlack, plate.getX() + 14.0f, 0.0f, false);
        g.setGradientFill (insetLeft);
        g.fillRect (plate);
    }
    // Light lines below and right and a dark line above make the plate look set into the panel.
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.drawLine (plate.getX() + 8.0f, plate.getBottom() + 1.0f, plate.getRight() - 8.0f, plate.getBottom() + 1.0f, 2.0f);
    g.drawLine (plate.getRight() + 1.0f, plate.getY() + 8.0f, plate.getRight() + 1.0f, plate.getBottom() - 8.0f, 1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawLine (plate.getX() + 8.0f, plate.getY() - 1.0f, plate.getRight() - 8.0f, plate.getY() - 1.0f, 2.0f);

    // The meter at rest, so the picture is whole on its own.
    if (vu.strip.isValid())
    {
        const auto extent = vu.artExtent();
        juce::Path meterShape;
        meterShape.addRoundedRectangle (extent, 14.0f);
        g.setOpacity (1.0f);
        // The shadow image spans the whole panel with the meter's shape at its own position,
        // offset by (5, 9).
        g.drawImageAt (softShadow (meterShape, w, h, 16.0f, 0.7f), 5, 9);
        g.setOpacity (1.0f);
        // The meter's words come out here at the panel's scale, not the frame's.
        const auto frameObserver = textObserver();
        // Heights are scaled by extent width over frame width, so a 28-pixel label in a 900-pixel
        // frame drawn 450 wide is reported as 14. The previous observer is restored afterwards,
        // including when none was set.
        if (frameObserver)
            textObserver() = [frameObserver, k = extent.getWidth() / vu.strip.frameSize.x] (const juce::String& text,
                                                                                          float height)
            { frameObserver (text, height * k); };
        // The resting needle uses the default angle when one is given, otherwise the minimum.
        const auto frame = renderMeterFrame (vu, vu.hasAngleDefault ? vu.angleDefault : vu.angleMin);
        textObserver() = frameObserver;
        g.drawImage (frame, extent);
    }

    // Engraved rules framing the nameplate strip.
    for (const auto& zone : layout.zones)
    {
        if (zone.id != "nameplate")
            continue;
        for (const auto y : {zone.rect.getY() - 8.0f, zone.rect.getBottom() + 8.0f})
        {
            g.setColour (juce::Colours::black.withAlpha (0.8f));
            g.drawLine (zone.rect.getX(), y, zone.rect.getRight(), y, 2.0f);
            g.setColour (juce::Colours::white.withAlpha (0.2f));
            g.drawLine (zone.rect.getX(), y + 2.0f, zone.rect.getRight(), y + 2.0f, 1.2f);
        }
    }

    // Mounting screws.
    for (const auto& [x, y, slot] : {std::tuple{92.0f, 96.0f, 28.0f}, std::tuple{92.0f, 1180.0f, -51.0f},
                                     std::tuple{3108.0f, 96.0f, 77.0f}, std::tuple{3108.0f, 1180.0f, 12.0f}})
        drawScrew (g, {x, y}, 30.0f, slot);

    // Printed knob scales; names share one baseline below the knobs.
    const std::map<juce::String, juce::String> units{{"threshold", "VOLTS"}, {"ratio", "RATIO"}, {"output_gain", "dB"}};
    for (const auto& control : layout.controls)
    {
        if (control.kind != ControlSpec::Kind::knob)
            continue;
        // A shallow turned recess under each knob.
        const auto c = control.centre;
        // The recess ring lies 4 pixels outside the knob, its gradient dark at top left and light
        // at bottom right.
        const auto r = control.radius + 4.0f;
        juce::ColourGradient recess (juce::Colours::black.withAlpha (0.14f), c.x - r, c.y - r,
                                     juce::Colours::white.withAlpha (0.08f), c.x + r, c.y + r, false);
        g.setGradientFill (recess);
        g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 3.0f);
        // Knobs without an entry in units print no unit line.
        const auto unit = units.count (control.id) > 0 ? units.at (control.id) : juce::String();
        printKnobScale (g, control, source.legend (control.id), unit, 820.0f);
    }

    // Lamp holes and their legends.
    for (const auto& control : layout.controls)
    {
        if (control.kind != ControlSpec::Kind::lamp)
            continue;
        const auto e = control.artExtent();
        const auto c = e.getCentre();
        // The hole's radius is 3 pixels larger than the lamp art's half width, and the label sits
        // 34 pixels above the art.
        const auto r = 0.5f * e.getWidth() + 3.0f;
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.drawEllipse (c.x - r - 1.5f, c.y - r - 1.5f, 2 * r + 3.0f, 2 * r + 3.0f, 1.5f);
        g.setColour (panelInk.withAlpha (0.92f));
        drawTextCentred (g, control.label, {c.x, e.getY() - 34.0f}, condensed (40.0f, true, 0.16f));
    }
    {
        // If either id is missing, control returns the default spec, and its default extent is
        // used here.
        const auto below = source.control ("led_below").artExtent();
        const auto above = source.control ("led_above").artExtent();
        const auto y = below.getCentreY();
        g.setColour (panelInk.withAlpha (0.8f));
        // A rule joins the two lamps, stopping 28 pixels short of each.
        g.drawLine (below.getRight() + 28.0f, y, above.getX() - 28.0f, y, 2.5f);
        // The pair's heading sits above their own legends: between the lamps there is no room for it at a
        // legible size.
        g.setColour (panelInk.withAlpha (0.92f));
        drawTextCentred (g, "THRESHOLD", {0.5f * (below.getCentreX() + above.getCentreX()), below.getY() - 82.0f},
                         condensed (38.0f, true, 0.16f));
    }

    // Key wells. The keys carry their own legends; the meter keys share one bracket below.
    juce::Rectangle<float> meterKeys;
    for (const auto& control : layout.controls)
    {
        if (control.kind != ControlSpec::Kind::lever || !control.strip.isValid())
            continue;
        const auto e = control.artExtent();
        // k brings keyCapIn's frame-pixel insets into panel space, so each well is its key's cap
        // grown by 7.
        const auto k = e.getWidth() / control.strip.frameSize.x;
        const auto well = keyCapIn (e, k).expanded (7.0f);
        juce::ColourGradient depth (juce::Colour (0xff08090a), 0.0f, well.getY(), juce::Colour (0xff2a2c30), 0.0f,
                                    well.getBottom(), false);
        g.setGradientFill (depth);
        g.fillRoundedRectangle (well, 7.0f);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.drawLine (well.getX() + 6.0f, well.getBottom() + 1.5f, well.getRight() - 6.0f, well.getBottom() + 1.5f, 2.0f);

        // Every well whose key label starts with "METER " joins one union rectangle for the shared
        // bracket.
        if (control.label.startsWith ("METER "))
            meterKeys = meterKeys.isEmpty() ? well : meterKeys.getUnion (well);
    }
    if (!meterKeys.isEmpty())
    {
        const auto y = meterKeys.getBottom() + 40.0f;
        const auto title = condensed (38.0f, true, 0.3f);
        // The bracket leaves a gap of half the title's width plus 22 pixels on each side of its
        // centre, and its ends turn up 18 pixels.
        const auto half = 0.5f * title.getStringWidthFloat ("METER") + 22.0f;
        g.setColour (panelInk.withAlpha (0.85f));
        g.drawLine (meterKeys.getX() + 10.0f, y, meterKeys.getCentreX() - half, y, 2.5f);
        g.drawLine (meterKeys.getCentreX() + half, y, meterKeys.getRight() - 10.0f, y, 2.5f);
        g.drawLine (meterKeys.getX() + 10.0f, y, meterKeys.getX() + 10.0f, y - 18.0f, 2.5f);
        g.drawLine (meterKeys.getRight() - 10.0f, y, meterKeys.getRight() - 10.0f, y - 18.0f, 2.5f);
        drawTextCentred (g, "METER", {meterKeys.getCentreX(), y}, title);
    }

    // Light falls off towards the corners, as under a single soft box.
    juce::ColourGradient falloff (juce::Colours::transparentBlack, 0.42f * full.getWidth(), 0.3f * full.getHeight(),
                                  juce::Colours::black.withAlpha (0.16f), 0.0f,
                                  full.getBottom() + 0.4f * full.getHeight(), true);
    // The gradient is radial: clear near the upper middle, reaching 16% black towards the corners.
    g.setGradientFill (falloff);
    g.fillRect (full);

    return image;
}

//==============================================================================
bool writeAll (const juce::File& folder, juce::String& report)
{
    const auto source = Source::fromUnit();
    // Any layout error stops the run before a single file is written.
    if (!source.layout.errors.isEmpty())
    {
        report << "layout problems:\n" << source.layout.errors.joinIntoString ("\n") << "\n";
        return false;
    }

    const auto write = [&] (const juce::File& file, const juce::Image& image)
    {
        file.getParentDirectory().createDirectory();
        // The old file is deleted first because FileOutputStream appends to an existing file.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        const bool ok = out.openedOk() && png.writeImageToStream (image, out);
        // Each file adds one report line, such as "name 3200 x 1280", with FAILED appended when
        // writing did not succeed.
        report << file.getFileName() << " " << image.getWidth() << " x " << image.getHeight() << (ok ? "" : " FAILED")
               << "\n";
        return ok;
    };

    // Strip files keep only the last part of their image path and go straight into folder, while
    // the panel keeps layout.art's subfolders.
    const auto fileFor = [&folder] (const juce::String& path)
    { return folder.getChildFile (path.fromLastOccurrenceOf ("/", false, false)); };

    // Each write comes before "&& ok", so one failure does not stop the remaining files.
    bool ok = write (folder.getChildFile (source.layout.art), renderPanel (source));

    // Skirt radii in frame pixels: the largest knob that uses each strip, a little inside its hit circle.
    std::map<juce::String, float> skirt;
    // With radius 60 in art space and a 200-pixel frame drawn 100 wide, this gives 0.985 * 60 * 2
    // = 118.2 frame pixels. A larger knob sharing the strip raises the value.
    for (const auto& c : source.layout.controls)
        if (c.kind == ControlSpec::Kind::knob && c.strip.isValid())
            skirt[c.strip.image] =
                std::max (skirt[c.strip.image], 0.985f * c.radius * c.strip.frameSize.x / c.strip.drawSize.x);

    std::set<juce::String> done;
    for (const auto& c : source.layout.controls)
    {
        // Each strip image is rendered once, from the first control that names it, and later users
        // of the same image are skipped.
        if (!c.strip.isValid() || !done.insert (c.strip.image).second)
            continue;
        const auto file = fileFor (c.strip.image);
        switch (c.kind)
        {
            case ControlSpec::Kind::knob:
                ok = write (file, renderKnobStrip (c, skirt[c.strip.image])) && ok;
                break;
            case ControlSpec::Kind::vu:
                ok = write (file, renderMeterStrip (c)) && ok;
                break;
            case ControlSpec::Kind::lever:
                // Meter keys print only what follows "METER ", so "METER X" prints "X", and every
                // key gets a lamp window.
                ok = write (file, renderKeyStrip (c,
                                                  c.label.startsWith ("METER ")
                                                      ? c.label.fromFirstOccurrenceOf ("METER ", false, false)
                                                      : c.label,
                                                  true)) &&
                     ok;
                break;
            case ControlSpec::Kind::lamp:
                ok = write (file, renderLampStrip (c)) && ok;
                break;
            // These kinds have no strip rendered here.
            case ControlSpec::Kind::selector:
            case ControlSpec::Kind::toggle:
            case ControlSpec::Kind::display:
                break;
        }
    }

    // The wordmark is written in two inks, and the mark in the same ink as the first wordmark.
    ok = write (folder.getChildFile ("brand/brandWordmark.png"), renderWordmark (juce::Colour (0xffe6e7e8))) && ok;
    ok = write (folder.getChildFile ("brand/brandWordmarkInk.png"), renderWordmark (juce::Colour (0xff2b2722))) && ok;
    ok = write (folder.getChildFile ("brand/brandMark.png"), renderMark()) && ok;
    return ok;
}

} // namespace zqart
