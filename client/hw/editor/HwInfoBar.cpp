/*
 * Paints the help strip as a rounded dark panel with a fixed "HELP" label at the left and the
 * upper-cased model name at the right. Between them goes the caller-set text, or a built-in how-to
 * when that text is empty, squeezed onto a single line.
 */
#include "client/hw/editor/HwInfoBar.h"

namespace orvane::hw
{

InfoBar::InfoBar (const LookAndFeel& lookAndFeelToUse, juce::String modelName)
    : lookAndFeel (lookAndFeelToUse)
    , model (std::move (modelName))
{
    // Clicks pass through this strip and its children to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

void InfoBar::paint (juce::Graphics& g)
{
    const auto& t = lookAndFeel.theme;
    const auto b = getLocalBounds().toFloat();

    g.setColour (juce::Colour (0xff0d0e10));
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    // The border is inset half a pixel so the 1 px stroke lands on whole pixels; the sizes are
    // clamped at zero for tiny bounds.
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                            juce::jmax (b.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);

    const auto x0 = b.getX() + 14.0f;
    const auto wi = juce::jmax (b.getWidth() - 28.0f, 0.0f);
    const auto h = juce::jmax (b.getHeight(), 0.0f);
    const auto labelWidth = juce::jmin (wi, 44.0f);
    const auto labelFont = t.font (8.5f, true).withExtraKerningFactor (0.2f);

    g.setFont (labelFont);
    g.setColour (t.keyInk);
    g.drawText ("HELP", juce::Rectangle<float> (x0, b.getY(), labelWidth, h), juce::Justification::centredLeft, false);

    const auto upperModel = model.toUpperCase();
    // The model name takes its own width plus 4 px, but never more than the label leaves.
    const auto n = juce::jmin (wi - labelWidth, labelFont.getStringWidthFloat (upperModel) + 4.0f);
    g.setColour (t.inkDim);
    g.drawText (upperModel, juce::Rectangle<float> (x0 + wi - n, b.getY(), n, h), juce::Justification::centredRight,
                false);

    const auto shown =
        text.isNotEmpty() ? text
                          : juce::String ("Point at any control to see what it does. Drag a knob up or down, Shift for "
                                          "fine, double-click to reset. Right-click any control to MIDI learn.");
    g.setFont (t.font (10.0f, false));
    g.setColour (t.keyInk.withAlpha (0.85f));
    // The text gets the gap between the label and the model less 12 px, and may be squeezed to 80%
    // width before it is truncated.
    g.drawFittedText (
        shown,
        juce::Rectangle<float> (x0 + labelWidth, b.getY(), juce::jmax (wi - labelWidth - n - 12.0f, 0.0f), h)
            .toNearestInt(),
        juce::Justification::centredLeft, 1, 0.8f);
}

} // namespace orvane::hw
