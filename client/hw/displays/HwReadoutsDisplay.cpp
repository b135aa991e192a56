/*
 * Keeps and paints the numeric readouts pane. feed() updates four values: the current gain
 * reduction; a held peak, which takes any lower reading and otherwise resets to the current one
 * after 3000 ms; and input and output levels, which rise at once and fall over 0.3 s. It then asks
 * for a repaint. paintGlass() draws either those four rows or, when the unit supplies lines, one
 * row per line, followed by the mode line along the bottom. paintRow() takes each row off the top
 * of a shared rectangle, so rows stack in call order.
 */
#include "client/hw/displays/HwReadoutsDisplay.h"

#include <cmath>

namespace orvane::hw
{
namespace
{
// Instant rise, 0.3-second exponential fall.
void fallTowards (float& current, float target, float dt)
{
    // A rising level jumps straight to the target; only falls are smoothed.
    if (current < target)
    {
        current = target;
        return;
    }
    // k is the share of the gap still left after dt seconds, e^(-dt/0.3). At dt = 0.3 s about 37%
    // of the gap remains. A negative dt counts as zero, so k is 1 and the level stays put.
    const float k = std::exp (-juce::jmax (dt, 0.0f) / 0.3f);
    current = current + (1.0f - k) * (target - current);
}
} // namespace

ReadoutsDisplay::ReadoutsDisplay (const LookAndFeel& lookAndFeelToUse)
    : Display (lookAndFeelToUse, "Gain reduction")
    , clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    showTitle = false;
}

juce::String ReadoutsDisplay::valueText (float db)
{
    // NaN and infinite readings show as the dash too. So does the starting value of -120 dB.
    if (db <= -119.0f || !std::isfinite (db))
        return juce::String::fromUTF8 ("\xe2\x80\x93");
    return oneDecimal (db);
}

void ReadoutsDisplay::feed (const UiFeed& feed)
{
    // A feed with no frames changes nothing: no tick is counted and no repaint is asked for.
    if (feed.frameCount <= 0)
        return;
    ++ticks;

    // With unit-supplied lines, values are read from those lines at paint time, so none of the
    // built-in readings are updated.
    if (lines.empty())
    {
        grNow = tickGainReduction (feed);
        const auto levels = tickLevels (feed);
        if (levels.keyExternal != keyExternal)
            inDb = -120.0f; // another signal: no fall from the last one's level
        keyExternal = levels.keyExternal;
        // The input row follows the detector level, which is the key signal while the key is
        // external.
        fallTowards (inDb, levels.detectorDb(), feed.dt);
        fallTowards (outDb, levels.outDb(), feed.dt);

        const double now = clock();
        // A deeper reading replaces the peak at once. Otherwise the peak gives way to the current
        // reading once it has been held more than 3000 ms. Example: a peak of -8 held from 1000
        // ms, with readings of -3, becomes -3 at the first tick after 4000 ms.
        if (grNow < grPeak || now - peakAtMs > 3000.0)
        {
            grPeak = grNow;
            peakAtMs = now;
        }
    }
    // Repaints on every tick with frames, also in line mode, so line values are read again each
    // time.
    repaint();
}

void ReadoutsDisplay::paintRow (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                                const juce::String& value, const juce::String& unit, bool big) const
{
    const auto& t = theme();
    // Big rows are 54 px and others 36 px, shrunk to whatever is left of area. The label takes the
    // row's top 12 px and the value the rest.
    const float h = juce::jmin (area.getHeight(), big ? 54.0f : 36.0f);
    auto row = area.removeFromTop (h);

    g.setColour (t.displayInk);
    g.setFont (t.font (7.6f, true).withExtraKerningFactor (0.2f));
    g.drawText (label, row.removeFromTop (juce::jmin (h, 12.0f)), juce::Justification::centredLeft, false);

    const auto valueFont = t.font (big ? 30.0f : 15.0f, true);
    // The value box is only as wide as the measured text plus 2 px, so the unit can start 5 px
    // after the digits.
    const float textWidth = valueFont.getStringWidthFloat (value);
    const juce::Rectangle<float> text (row.getX(), row.getY(), textWidth + 2.0f, row.getHeight());
    g.setFont (valueFont);
    // The big value gets a glow: four copies one pixel off in each direction at 18% alpha, then
    // the full-colour text on top.
    if (big)
    {
        g.setColour (t.traceA.withAlpha (0.18f));
        for (const auto offset : {juce::Point<float> (-1.0f, 0.0f), {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}})
            g.drawText (value, text + offset, juce::Justification::centredLeft, false);
        g.setColour (t.traceA);
    }
    else
    {
        g.setColour (t.displayValue);
    }
    g.drawText (value, text, juce::Justification::centredLeft, false);

    const float unitX = row.getX() + textWidth + 5.0f;
    // The unit starts 30% down the row so it sits lower than the value. Its box is clamped at zero
    // size when the value overruns the row.
    const float unitY = row.getY() + 0.3f * row.getHeight();
    const juce::Rectangle<float> unitBox (unitX, unitY, juce::jmax (row.getRight() - unitX, 0.0f),
                                          juce::jmax (row.getBottom() - unitY, 0.0f));
    g.setColour (t.displayInk);
    g.setFont (t.font (8.5f, false));
    g.drawText (unit, unitBox, juce::Justification::centredLeft, false);
}

void ReadoutsDisplay::paintGlass (juce::Graphics& g, juce::Rectangle<float>)
{
    // The readouts use the whole pane, not the glass below a title row.
    const auto b = getLocalBounds().toFloat();
    // Inset 2 px at the sides and 8 px top and bottom. Both sizes are clamped, so a tiny pane
    // gives an empty area rather than a negative one.
    juce::Rectangle<float> area (b.getX() + 2.0f, b.getY() + 8.0f, juce::jmax (b.getWidth() - 4.0f, 0.0f),
                                 juce::jmax (b.getHeight() - 16.0f, 0.0f));

    if (lines.empty())
    {
        paintRow (g, area, "GAIN REDUCTION", valueText (grNow), "dB", true);
        paintRow (g, area, "PEAK GR", valueText (grPeak), "dB", false);
        paintRow (g, area, keyExternal ? "KEY INPUT" : "INPUT", valueText (inDb), "dBFS", false);
        paintRow (g, area, "OUTPUT", valueText (outDb), "dBFS", false);
    }
    else
    {
        // The first unit line is drawn big. A value such as "12.5 dB" splits at its last space
        // into "12.5" and "dB"; text with no space has no unit. A line with no value function
        // shows empty.
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto text = lines[i].value ? lines[i].value() : juce::String();
            const int space = text.lastIndexOfChar (' ');
            const auto value = space >= 0 ? text.substring (0, space) : text;
            const auto unit = space >= 0 ? text.substring (space + 1) : juce::String();
            paintRow (g, area, lines[i].label.toUpperCase(), value, unit, i == 0);
        }
    }

    if (modeLine)
    {
        // The mode line sits in a 12 px band ending 6 px above the pane's bottom. On a 100 px
        // pane, e is 88 and the band spans 82 to 94. The text gets an ellipsis if it is too long.
        const float e = juce::jmax (b.getHeight() - 12.0f, 0.0f);
        const float h = juce::jmin (e, 12.0f);
        g.setColour (theme().displayInk.withAlpha (0.8f));
        g.setFont (theme().font (7.6f, true).withExtraKerningFactor (0.2f));
        g.drawText (modeLine().toUpperCase(),
                    juce::Rectangle<float> (b.getX() + 2.0f, b.getY() + 6.0f + e - h,
                                            juce::jmax (b.getWidth() - 4.0f, 0.0f), h),
                    juce::Justification::centredLeft, true);
    }
}

} // namespace orvane::hw
