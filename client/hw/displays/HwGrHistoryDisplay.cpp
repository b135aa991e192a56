/*
 * Keeps three 180-slot rings that share one write head (gain reduction, input peak and output
 * peak) and draws them as a scrolling plot. feed writes one slot per tick that carries frames,
 * advances the head and rescales. paintGlass reads the rings oldest first through ringIndex, with
 * the peak bands behind the reduction trace. The scale depth follows the deepest reduction in the
 * ring unless setFixedRange imposes one.
 */
#include "client/hw/displays/HwGrHistoryDisplay.h"

#include <cmath>

namespace orvane::hw
{

GrHistoryDisplay::GrHistoryDisplay (const LookAndFeel& lookAndFeelToUse)
    : Display (lookAndFeelToUse, "Gain reduction history")
{
    // Rings start with zero reduction and with levels at -120 dB, which fillBand clamps to an
    // empty band.
    grHistory.fill (0.0f);
    inHistory.fill (-120.0f);
    outHistory.fill (-120.0f);
}

void GrHistoryDisplay::setFixedRange (float rangeDb)
{
    fixedRange = rangeDb;
    // A depth of 0 or less only clears the override; the current range stays until the next feed
    // recomputes it.
    if (fixedRange > 0.0f)
        range = fixedRange;
    repaint();
}

void GrHistoryDisplay::feed (const UiFeed& feed)
{
    // Ticks without frames leave the rings and the head untouched.
    if (feed.frameCount <= 0)
        return;
    ++ticks;

    grHistory[(size_t) head] = juce::jmin (tickGainReduction (feed), 0.0f);

    float inPeak = 0.0f, outPeak = 0.0f;
    for (int i = 0; i < feed.frameCount; ++i)
    {
        inPeak = juce::jmax (inPeak, detectorPeak (feed.frames[i]));
        outPeak = juce::jmax (outPeak, feed.frames[i].outPeak);
    }
    inHistory[(size_t) head] = amplitudeDb (inPeak);
    outHistory[(size_t) head] = amplitudeDb (outPeak);
    // After the advance, head points at the oldest slot, so ringIndex (length - 1) is the slot
    // just written.
    head = (head + 1) % length;

    float deepest = 0.0f;
    for (const auto v : grHistory)
        deepest = juce::jmin (deepest, v);
    // Auto depth has two steps: a deepest value of -19.5 dB in the ring gives 40, while -19 gives
    // 20.
    range = fixedRange > 0.0f ? fixedRange : (deepest < -19.0f ? 40.0f : 20.0f);
    repaint();
}

std::vector<float> GrHistoryDisplay::levelTicks() const
{
    if (range > 20.0f)
        return {0.0f, -6.0f, -12.0f, -20.0f, -40.0f};
    if (range > 12.0f)
        return {0.0f, -3.0f, -6.0f, -10.0f, -15.0f, -20.0f};
    return {0.0f, -3.0f, -6.0f, -10.0f};
}

void GrHistoryDisplay::fillBand (juce::Graphics& g, const std::array<float, length>& levels,
                                 juce::Rectangle<float> plot) const
{
    const float centre = plot.getY() + 0.7f * plot.getHeight();
    const float scale = 0.28f * plot.getHeight();
    auto x = [&plot] (int j) { return plot.getX() + (float) j * plot.getWidth() / (float) (length - 1); };
    auto extent = [&] (int j) { return juce::jlimit (0.0f, 1.0f, (levels[(size_t) ringIndex (j)] + 60.0f) / 60.0f); };

    juce::Path band;
    band.preallocateSpace (3 * (2 * length + 2));
    band.startNewSubPath (plot.getX(), centre);
    // The upper edge runs left to right and the lower edge back right to left, so one closed
    // outline encloses the band.
    for (int j = 0; j < length; ++j)
        band.lineTo (x (j), centre - extent (j) * scale);
    for (int j = length - 1; j >= 0; --j)
        band.lineTo (x (j), centre + extent (j) * scale);
    band.closeSubPath();
    g.fillPath (band);
}

void GrHistoryDisplay::paintGlass (juce::Graphics& g, juce::Rectangle<float> G)
{
    const auto& t = theme();
    const juce::Rectangle<float> P (G.getX(), G.getY(), juce::jmax (G.getWidth() - 34.0f, 0.0f),
                                    juce::jmax (G.getHeight() - 14.0f, 0.0f));
    // Maps a reduction to y, with 0 dB at the top and -range at the bottom, clamped; -5 dB at
    // range 20 sits a quarter of the way down.
    auto gr = [&] (float v) { return P.getY() + juce::jlimit (0.0f, 1.0f, -v / range) * P.getHeight(); };
    auto x = [&P] (int j) { return P.getX() + (float) j * P.getWidth() / (float) (length - 1); };

    // Time grid: six seconds in thirds.
    g.setColour (t.displayGrid.withMultipliedAlpha (0.6f));
    for (int k = 0; k <= 3; ++k)
    {
        const float lx = P.getX() + (float) k * P.getWidth() / 3.0f;
        g.drawLine (lx, G.getY(), lx, P.getBottom(), 1.0f);
    }
    const char* const seconds[] = {"-6 s", "-4 s", "-2 s"};
    for (int k = 0; k < 3; ++k)
        drawGridLabel (g, seconds[k], {P.getX() + (float) k * P.getWidth() / 3.0f, P.getBottom() + 2.0f, 40.0f, 12.0f},
                       juce::Justification::centredLeft);
    drawGridLabel (g, "now", {P.getRight() - 40.0f, P.getBottom() + 2.0f, 40.0f, 12.0f},
                   juce::Justification::centredRight);

    // Level grid with its labels on the right.
    for (const auto tick : levelTicks())
    {
        const float y = gr (tick);
        g.setColour (t.displayGrid);
        g.drawLine (P.getX(), y, P.getRight(), y, 1.0f);
        g.setColour (t.traceA.withAlpha (0.8f));
        g.setFont (t.font (8.0f, false));
        g.drawText (juce::String (juce::roundToInt (tick)),
                    juce::Rectangle<float> (P.getRight() + 4.0f, y - 7.0f, 30.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }

    if (traceOn ("traceIn"))
    {
        g.setColour (t.displayInk.withAlpha (0.16f));
        fillBand (g, inHistory, P);
    }
    if (traceOn ("traceOut"))
    {
        g.setColour (t.traceB.withAlpha (0.45f));
        fillBand (g, outHistory, P);
    }

    if (traceOn ("traceGr"))
    {
        juce::Path line, fill;
        line.preallocateSpace (3 * (length + 1));
        fill.preallocateSpace (3 * (length + 3));
        // The fill runs from the 0 dB top line down along the trace and back up, shading the area
        // of reduction.
        fill.startNewSubPath (P.getX(), gr (0.0f));
        for (int j = 0; j < length; ++j)
        {
            const juce::Point<float> p (x (j), gr (grHistory[(size_t) ringIndex (j)]));
            fill.lineTo (p);
            if (j == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
        }
        fill.lineTo (P.getRight(), gr (0.0f));
        fill.closeSubPath();
        g.setColour (t.traceA.withAlpha (0.22f));
        g.fillPath (fill);
        g.setColour (t.traceA);
        g.strokePath (line, juce::PathStrokeType (1.8f));

        // The readout shows the newest slot in the bottom-right corner, in a box at most 22 px
        // tall.
        const float newest = grHistory[(size_t) ringIndex (length - 1)];
        const float h = juce::jmax (P.getHeight() - 4.0f, 0.0f);
        const float boxH = juce::jmin (h, 22.0f);
        g.setFont (t.font (t.fontSize + 2.0f, true));
        g.drawText (oneDecimal (newest) + " dB",
                    juce::Rectangle<float> (P.getX() + 6.0f, P.getY() + 2.0f + h - boxH,
                                            juce::jmax (P.getWidth() - 12.0f, 0.0f), boxH),
                    juce::Justification::bottomRight, false);
    }
}

} // namespace orvane::hw
