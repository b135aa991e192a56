/*
 * Paints a rack tray behind a unit and nothing else: it draws no content of its own and lets every
 * click through. Which of two looks it draws depends on `tall`. A tall tray gets a dark body with
 * two screwed rails, one near the top and one near the bottom. A compact tray gets a brushed shelf
 * whose ears, each `earWidth` wide, are marked off by seams and carry two slots each. All sizes
 * follow from the current width and height, so the owner only sets `tall`, `earWidth` and the
 * bounds, then repaints.
 */
#include "client/hw/editor/HwTray.h"

namespace orvane::hw
{

Tray::Tray()
{
    // Neither the tray nor any child of it takes a click, so the unit drawn over or beside it gets
    // every mouse event.
    setInterceptsMouseClicks (false, false);
}

void Tray::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (tall)
    {
        // Both ends share one colour and a lighter band runs from 12% to 88% of the width, so the
        // body darkens only towards its left and right edges.
        juce::ColourGradient body (juce::Colour (0xff141518), 0.0f, 0.0f, juce::Colour (0xff141518), w, 0.0f, false);
        body.addColour (0.12, juce::Colour (0xff1d1f23));
        body.addColour (0.88, juce::Colour (0xff1d1f23));
        g.setGradientFill (body);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRect (8.0f, 1.0f, w - 16.0f, 1.0f);
        g.setColour (juce::Colour (0xff050506));
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 8.0f, 1.0f);

        // The bottom rail starts at h - 34 and is 26 high, so it ends 8 px above the bottom, just
        // as the top rail starts 8 px below the top.
        for (const auto railTop : {8.0f, h - 34.0f})
        {
            const juce::Rectangle<float> rail (8.0f, railTop, w - 16.0f, 26.0f);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff2a2c30), rail.getY(),
                                                               juce::Colour (0xff1a1b1e), rail.getBottom()));
            g.fillRoundedRectangle (rail, 4.0f);
            g.setColour (juce::Colours::white.withAlpha (0.03f));
            for (auto x = rail.getX(); x < rail.getRight(); x += 3.0f)
                g.fillRect (x, rail.getY(), 1.0f, rail.getHeight());
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.fillRect (10.0f, railTop, w - 20.0f, 1.0f);

            // The screw is 10 wide, so its centre is (w - 16) / 2 + 8 = w / 2; with w = 216 it
            // starts at x = 103 and is centred at 108.
            const auto screwX = (w - 16.0f) / 2.0f + 3.0f;
            // Each screw sits 8 px into its 26 px rail, so its centre (8 + 5 = 13) is halfway down
            // the rail.
            const auto screwY = railTop == 8.0f ? 16.0f : h - 26.0f;
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd9dde1), screwX + 3.5f, screwY + 3.0f,
                                                     juce::Colour (0xff3a3d42), screwX + 10.0f, screwY + 10.0f, true));
            g.fillEllipse (screwX, screwY, 10.0f, 10.0f);
            juce::Path slot;
            slot.addRectangle (-3.5f, -0.6f, 7.0f, 1.2f);
            g.setColour (juce::Colour (0xff2a2c2f));
            // The slot is built around the origin, so the rotation of -0.61 rad turns it about the
            // screw's own centre before it is moved there.
            g.fillPath (slot, juce::AffineTransform::rotation (-0.61f).translated (screwX + 5.0f, screwY + 5.0f));
        }
        // Returning here keeps the compact shelf from being painted over the tall body.
        return;
    }

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff26282c), 0.0f, juce::Colour (0xff121315), h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.018f));
    for (auto x = 0.0f; x < w; x += 4.0f)
        g.fillRect (x, 0.0f, 1.0f, h);
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.fillRect (2.0f, 1.0f, w - 4.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    // These seams mark where each ear ends and the shelf between them begins.
    g.fillRect (earWidth, 0.0f, 1.0f, h);
    g.fillRect (w - earWidth, 0.0f, 1.0f, h);

    // This makes four slots, two per ear; the lower one starts at h - 22 and is 10 high, so it
    // ends 12 px above the bottom, matching the upper one's 12 px gap from the top.
    for (const auto earX : {0.0f, w - earWidth})
        for (const auto slotY : {12.0f, h - 22.0f})
        {
            // The slot is centred in its ear: with earWidth = 40 it starts 10 px in from the ear's
            // outer edge.
            const juce::Rectangle<float> slot (earX + (earWidth - 20.0f) / 2.0f, slotY, 20.0f, 10.0f);
            g.setColour (juce::Colour (0xff050506));
            g.fillRoundedRectangle (slot, 5.0f);
            g.setColour (juce::Colours::white.withAlpha (0.18f));
            g.fillRect (slot.getX() + 4.0f, slot.getBottom() - 1.0f, 12.0f, 1.0f);
        }
}

} // namespace orvane::hw
