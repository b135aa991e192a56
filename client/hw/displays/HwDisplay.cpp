/*
 * Provides the common painting frame for meter panes and the level arithmetic they share. paint
 * draws the title row and its optional caption, then clips to the component and passes the glass
 * rectangle to the subclass's paintGlass. The free functions reduce one tick's UiFeed frames to a
 * gain reduction or to sample-weighted mean squares, which TickLevels turns into decibels floored
 * at -120.
 */
#include "client/hw/displays/HwDisplay.h"

#include <cmath>

namespace orvane::hw
{

Display::Display (const LookAndFeel& lookAndFeelToUse, juce::String paneTitle)
    : lookAndFeel (lookAndFeelToUse)
    , title (std::move (paneTitle))
{
    setOpaque (false);
}

Display::~Display() = default;

void Display::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    if (showTitle)
    {
        // A 12-pixel strip inset 2 pixels at each side and 4 from the top; jmax keeps its width
        // non-negative on very narrow panes.
        const juce::Rectangle<float> row (b.getX() + 2.0f, b.getY() + 4.0f, juce::jmax (b.getWidth() - 4.0f, 0.0f),
                                          12.0f);
        paintTitleRow (g, row);
        const auto text = caption();
        if (text.isNotEmpty())
        {
            g.setColour (theme().displayInk.withAlpha (0.7f));
            g.setFont (theme().font (8.5f, false).withExtraKerningFactor (0.18f));
            g.drawText (text, row, juce::Justification::centredRight, true);
        }
    }

    // Restores the graphics state at return, so clip or colour changes made in paintGlass do not
    // outlive this call.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (getLocalBounds());
    paintGlass (g, glass());
}

void Display::paintTitleRow (juce::Graphics& g, juce::Rectangle<float> row)
{
    g.setColour (theme().displayInk);
    g.setFont (theme().font (8.5f, true).withExtraKerningFactor (0.18f));
    g.drawText (title.toUpperCase(), row, juce::Justification::centredLeft, true);
}

juce::Rectangle<float> Display::glass() const
{
    const auto b = getLocalBounds().toFloat();
    // The glass starts 4 pixels below the title band (20) or the top edge (4) and leaves 8 below;
    // e.g. height 100 with a title gives y 24 and height 72.
    const float top = showTitle ? 20.0f : 4.0f;
    return {b.getX() + 2.0f, b.getY() + top + 4.0f, juce::jmax (b.getWidth() - 4.0f, 0.0f),
            juce::jmax (juce::jmax (b.getHeight() - top, 0.0f) - 8.0f, 0.0f)};
}

void Display::drawGridLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                             juce::Justification justification) const
{
    g.setColour (theme().displayInk.withAlpha (0.8f));
    g.setFont (theme().font (8.0f, false));
    g.drawText (text, area, justification, true);
}

bool Display::traceOn (const juce::String& key) const
{
    if (!readView)
        return true;
    return (bool) readView (key, true);
}

float amplitudeDb (double amplitude) noexcept
{
    // The negated test also rejects NaN, which fails every comparison.
    if (!(amplitude > 0.0) || !std::isfinite (amplitude))
        return -120.0f;
    return (float) juce::jmax (20.0 * std::log10 (amplitude), -120.0);
}

float tickGainReduction (const UiFeed& feed) noexcept
{
    float gr = 0.0f;
    // Gain reduction is in negative decibels, so jmin keeps the deepest value; starting from 0
    // means positive values never show.
    for (int i = 0; i < feed.frameCount; ++i)
    {
        const auto& frame = feed.frames[i];
        if (!frame.bypassed && std::isfinite (frame.grDb))
            gr = juce::jmin (gr, frame.grDb);
    }
    return gr;
}

TickLevels tickLevels (const UiFeed& feed) noexcept
{
    TickLevels levels;
    for (int i = 0; i < feed.frameCount; ++i)
    {
        const auto& frame = feed.frames[i];
        // Each frame's mean square is weighted by its sample count and negative counts weigh
        // nothing; e.g. 100 samples at 0.01 and 300 at 0.05 average to 0.04.
        const double n = (double) juce::jmax (frame.samples, 0);
        levels.samples += n;
        levels.inSum += n * (double) frame.inMeanSquare;
        levels.detectorSum += n * (double) detectorMeanSquare (frame);
        levels.keyExternal = frame.keyExternal;
        levels.keyPresent = frame.keyPresent;
        levels.outSum += n * (double) frame.outMeanSquare;
    }
    return levels;
}

juce::String oneDecimal (float value)
{
    // Rounding before the zero test turns values such as -0.04 into plain 0.0 instead of -0.0.
    const float rounded = std::round (value * 10.0f) / 10.0f;
    return juce::String (rounded == 0.0f ? 0.0f : rounded, 1);
}

float TickLevels::inDb() const noexcept
{
    // Fewer than one counted sample means an empty tick, which also avoids a division by zero.
    return samples >= 1.0 ? amplitudeDb (std::sqrt (inSum / samples)) : -120.0f;
}

float TickLevels::detectorDb() const noexcept
{
    return samples >= 1.0 ? amplitudeDb (std::sqrt (detectorSum / samples)) : -120.0f;
}

float TickLevels::outDb() const noexcept
{
    return samples >= 1.0 ? amplitudeDb (std::sqrt (outSum / samples)) : -120.0f;
}

} // namespace orvane::hw
