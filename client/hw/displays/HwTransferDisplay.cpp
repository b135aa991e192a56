/*
 * Plots the unit's measured static curve against a dashed unity diagonal, over -60 to 0 dB on both
 * axes, with a trail of recent live (input, output) points. feed() stores one point per tick with
 * signal in a 90-slot ring, where head is the next slot to write and dotCount the number filled.
 * setCurve() replaces the curve, and both feed() and setCurve() repaint. The static helpers derive
 * a threshold and a ratio from a curve. paintGlass() maps every point through normalisedLevel into
 * the square from plotSquare().
 */
#include "client/hw/displays/HwTransferDisplay.h"

#include <cmath>

namespace orvane::hw
{
namespace
{
// Maps -60 dB to 0 and 0 dB to 1, clamped. So -30 dB gives 0.5, and anything above 0 dB is pinned
// to the square's edge.
float normalisedLevel (float db) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}
} // namespace

TransferDisplay::TransferDisplay (const LookAndFeel& lookAndFeelToUse)
    : Display (lookAndFeelToUse, "Transfer")
{
    // These starting values are never drawn, because painting only walks the dotCount filled
    // slots.
    dots.fill ({-120.0f, -120.0f});
}

void TransferDisplay::setCurve (Curve measured)
{
    curve = std::move (measured);
    repaint();
}

void TransferDisplay::feed (const UiFeed& feed)
{
    const auto levels = tickLevels (feed);
    // The negated test also rejects a NaN sample count. Such a tick, like one with no samples, is
    // neither counted nor repainted.
    if (!(levels.samples > 0.0))
        return;
    ++ticks;

    const float in = levels.inDb();
    const float out = levels.outDb();
    if (in < -90.0f)
        return; // silence keeps the last operating point

    // Writes at head, then advances head modulo 90. Once 90 points are stored, the oldest is
    // overwritten and dotCount stays at 90.
    dots[(size_t) head] = {in, out};
    head = (head + 1) % trailLength;
    dotCount = juce::jmin (dotCount + 1, trailLength);
    repaint();
}

std::optional<TransferDisplay::Point> TransferDisplay::operatingPoint() const
{
    if (dotCount <= 0)
        return std::nullopt;
    // head points just past the newest entry, so the newest is one slot back, wrapping. With head
    // 0 and a full ring, that is slot 89.
    return dots[(size_t) ((head + trailLength - 1) % trailLength)];
}

std::optional<float> TransferDisplay::measuredThreshold (const Curve& curve)
{
    if (curve.size() < 3)
        return std::nullopt;
    // The first, quietest point's gain is the reference. Example: gains 0, 0, -0.5 and -2 at -60,
    // -57, -54 and -51 give a threshold of -54. A curve that never drops more than 1 dB has none.
    const float quietGain = curve[0].second - curve[0].first;
    for (size_t j = 1; j < curve.size(); ++j)
        if (curve[j].second - curve[j].first < quietGain - 1.0f)
            return curve[j - 1].first;
    return std::nullopt;
}

juce::String TransferDisplay::measuredRatio (const Curve& curve)
{
    if (curve.size() < 3)
        return {};
    // Starts from the loudest point and walks down to the first earlier point lying at least 6 dB
    // lower in input, then divides the input span by the output span. Example: (0, -15) and (-6,
    // -16.5) give 6 / 1.5 = 4.0:1. The 5.999 limit lets points exactly 6 dB apart qualify despite
    // float rounding.
    const auto [X, Y] = curve.back();
    for (size_t i = curve.size() - 1; i-- > 0;)
    {
        const auto [x, y] = curve[i];
        if (X - x < 5.999f)
            continue;
        const float dy = Y - y;
        // An output that rises by no more than 0.001 dB over that span reads as an infinite ratio.
        if (dy <= 0.001f)
            return juce::String::fromUTF8 ("\xe2\x88\x9e:1");
        const float r = (X - x) / dy;
        // Ratios below 1.1, and NaN, give no caption. From 10 up the ratio is shown as an integer,
        // so 13.4 reads "13"; below 10 it gets one decimal.
        if (!(r >= 1.1f))
            return {};
        if (r >= 10.0f)
            return juce::String ((int) std::nearbyint (r)) + ":1"; // half to even under the default rounding
        return juce::String (r, 1) + ":1";
    }
    // A curve spanning less than 6 dB of input has no ratio.
    return {};
}

juce::Rectangle<float> TransferDisplay::plotSquare (juce::Rectangle<float> G) noexcept
{
    // The square's side leaves 24 px of width and 14 px of height for the labels, and never goes
    // negative. The square sits 8 px right of the glass centre and 6 px above it, leaving room for
    // OUT on the left and IN below.
    const float s = juce::jmax (juce::jmin (G.getWidth() - 24.0f, G.getHeight() - 14.0f), 0.0f);
    const float left = G.getX() + G.getWidth() / 2.0f - s / 2.0f + 8.0f;
    const float top = G.getY() + G.getHeight() / 2.0f - s / 2.0f - 6.0f;
    return {left, top, s, s};
}

void TransferDisplay::paintGlass (juce::Graphics& g, juce::Rectangle<float> G)
{
    const auto& t = theme();
    const auto square = plotSquare (G);
    const float left = square.getX(), top = square.getY(), s = square.getWidth();
    const float right = left + s, bottom = top + s;
    auto map = [&] (Point p)
    { return juce::Point<float> (left + normalisedLevel (p.first) * s, bottom - normalisedLevel (p.second) * s); };

    // Grid every 12 dB.
    g.setColour (t.displayGrid);
    for (int k = 0; k <= 5; ++k)
    {
        // Rounded to whole pixels. k runs from 0 to 5, so both edges of the square are drawn.
        const float x = std::round (left + (float) k * s / 5.0f);
        const float y = std::round (bottom - (float) k * s / 5.0f);
        g.drawLine (x, top, x, bottom, 1.0f);
        g.drawLine (left, y, right, y, 1.0f);
    }
    drawGridLabel (g, "IN", {right - 30.0f, bottom + 1.0f, 30.0f, 12.0f}, juce::Justification::centredRight);
    drawGridLabel (g, "OUT", {left - 30.0f, top, 28.0f, 12.0f}, juce::Justification::centredRight);

    // Unity line, dashed.
    {
        juce::Path unity, dashed;
        unity.startNewSubPath (left, bottom);
        unity.lineTo (right, top);
        const float dashes[] = {4.0f, 4.0f};
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, unity, dashes, 2);
        g.setColour (t.displayInk.withAlpha (0.4f));
        g.fillPath (dashed);
    }

    if (const auto threshold = measuredThreshold())
    {
        // The threshold is a dotted vertical line: 2 px dashes every 5 px, the last clipped at the
        // bottom.
        const float x = std::round (left + normalisedLevel (*threshold) * s);
        g.setColour (t.displayInk.withAlpha (0.45f));
        for (float y = top; y < bottom; y += 5.0f)
            g.drawLine (x, y, x, juce::jmin (y + 2.0f, bottom), 1.0f);
    }

    // A curve needs two points to stroke. It is drawn as a wide faint stroke under a narrow
    // full-colour one.
    if (curve.size() >= 2)
    {
        juce::Path path;
        path.preallocateSpace (3 * (int) curve.size() + 3);
        path.startNewSubPath (map (curve.front()));
        for (size_t i = 1; i < curve.size(); ++i)
            path.lineTo (map (curve[i]));
        const auto round = [] (float width)
        { return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
        g.setColour (t.traceA.withAlpha (0.22f));
        g.strokePath (path, round (4.5f));
        g.setColour (t.traceA);
        g.strokePath (path, round (1.9f));
    }

    if (dotCount > 0)
    {
        juce::Path trail;
        trail.preallocateSpace (3 * dotCount + 3);
        // The trail runs from the oldest stored point to the newest. With head 3 and 90 points,
        // the oldest is slot 3; with head 5 and 5 points, it is slot 0.
        const int oldest = (head - dotCount + trailLength) % trailLength;
        trail.startNewSubPath (map (dots[(size_t) oldest]));
        for (int i = 1; i < dotCount; ++i)
            trail.lineTo (map (dots[(size_t) ((oldest + i) % trailLength)]));
        g.setColour (t.traceB.withAlpha (0.35f));
        g.strokePath (trail, juce::PathStrokeType (1.0f));

        // operatingPoint() always has a value here because dotCount > 0. A translucent halo and a
        // white dot mark the newest point.
        const auto p = map (*operatingPoint());
        g.setColour (t.traceA.withAlpha (0.3f));
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (p));
        g.setColour (juce::Colours::white);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (p));
    }
}

} // namespace orvane::hw
