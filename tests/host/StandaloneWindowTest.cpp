#include "../support/BareXServer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Last: Xlib's macros would clash with names in the headers above.
#include "XWindows.h"
#include "PrivateX.h"

namespace
{
using zqtest::capture;
using zqtest::PrivateXServer;
using zqtest::Standalone;
using zqtest::findShownWindow;
using zqtest::longestMetalRun;

constexpr auto windowTitle = "ZQ-T42 VCA Comp";

// The editor at 100 %: 1200 wide, the face 222.2 mm at 3.6 px/mm centred under the 52-pixel key bar, 18 pixels
// below it and 14 into the tray. The panel art is 3200 x 1276 pixels.
constexpr int editorWidth = 1200;
constexpr int windowBorder = 4; // the Standalone window's own frame
constexpr float artScale = 222.2f * 3.6f / 3200.0f;
constexpr int faceLeft = 200;
constexpr int faceTop = 84;
constexpr int faceHeight = 319;
constexpr int faceColumn = 37; // bare metal from top to bottom, left of the lamps and the threshold scale

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The mean colour of an area of an image. */
juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    double r = 0.0, g = 0.0, b = 0.0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    const auto n = juce::jmax (1.0, (double) area.getWidth() * area.getHeight());
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}

} // namespace

TEST (Standalone, WindowShowsThePanel)
{
    PrivateXServer x;
    ASSERT_NE (x.connection, nullptr) << "Xvfb did not start";

    Standalone app (x.name, ZQ_STANDALONE);
    ASSERT_TRUE (app.started);

    Window window = 0;
    for (int attempt = 0; attempt < 200 && window == 0 && app.process.isRunning(); ++attempt)
    {
        juce::Thread::sleep (50);
        window = findShownWindow (x.connection, windowTitle);
    }
    ASSERT_NE (window, 0u) << "the Standalone showed no window";

    // The panel is drawn: wait until the face plate shows (the first paint may come a little after mapping).
    juce::Image shot;
    juce::Range<int> face;
    for (int attempt = 0; attempt < 100 && face.getLength() < 300; ++attempt)
    {
        juce::Thread::sleep (50);
        shot = capture (x.connection, window);
        ASSERT_TRUE (shot.isValid());
        face = longestMetalRun (shot, (shot.getWidth() - editorWidth) / 2 + faceLeft + faceColumn);
    }
    const auto file = juce::File (ZQ_CAPTURE_DIR).getChildFile ("standalone-window.png");
    ASSERT_TRUE (writePng (shot, file)) << file.getFullPathName();

    // The editor fills the window's width inside its border, at 100 %; the face plate is 3.6 px/mm high.
    EXPECT_EQ (shot.getWidth() - editorWidth, 2 * windowBorder) << shot.getWidth();
    EXPECT_NEAR (face.getLength(), faceHeight, 5) << "the face plate's column of brushed metal";
    const auto left = (shot.getWidth() - editorWidth) / 2;
    const auto editorTop = face.getStart() - faceTop;

    const auto art = juce::ImageFileFormat::loadFrom (juce::File (ZQ_ART_DIR).getChildFile ("art_bg.png"));
    ASSERT_TRUE (art.isValid());
    const auto onScreen = [&] (juce::Rectangle<int> inArt)
    {
        return (inArt.toFloat() * artScale)
            .translated ((float) (left + faceLeft), (float) face.getStart())
            .getSmallestIntegerContainer();
    };
    const auto near = [] (juce::Colour shown, juce::Colour expected, int tolerance)
    {
        return std::abs (shown.getRed() - expected.getRed()) <= tolerance &&
               std::abs (shown.getGreen() - expected.getGreen()) <= tolerance &&
               std::abs (shown.getBlue() - expected.getBlue()) <= tolerance;
    };

    // Bare brushed metal above the knobs, against the panel photograph.
    const juce::Rectangle<int> metal (1500, 80, 300, 120);
    const auto shownMetal = meanColour (shot, onScreen (metal));
    const auto artMetal = meanColour (art, metal);
    EXPECT_TRUE (near (shownMetal, artMetal, 10)) << "brushed panel: shown " << shownMetal.toDisplayString (false)
                                                  << ", art " << artMetal.toDisplayString (false);

    // The cream meter face under the scale's right end, against the meter's film strip (its first frame; the
    // needle is elsewhere in every frame). The strip covers the art's (2078, 252) at 4/3 art pixels per pixel.
    const juce::Rectangle<int> cream (2720, 570, 140, 60);
    const auto strip = juce::ImageFileFormat::loadFrom (juce::File (ZQ_ART_DIR).getChildFile ("meter_vu.png"));
    ASSERT_TRUE (strip.isValid());
    const auto inStrip = (cream.toFloat().translated (-2078.0f, -252.0f) * 0.75f).toNearestInt();
    const auto shownCream = meanColour (shot, onScreen (cream));
    const auto stripCream = meanColour (strip, inStrip);
    EXPECT_TRUE (near (shownCream, stripCream, 10)) << "meter face: shown " << shownCream.toDisplayString (false)
                                                    << ", strip " << stripCream.toDisplayString (false);

    EXPECT_GT (shownCream.getRed(), 180) << "cream, not grey or dark";
    EXPECT_GT (shownCream.getRed() - shownCream.getBlue(), 25) << "cream, not grey or dark";

    // The dark key bar at the editor's top, between the model name and the first key, over the dark tray.
    const auto bar = meanColour (shot, {left + 245, editorTop + 8, 50, 36});
    EXPECT_LT (bar.getPerceivedBrightness(), 0.2f) << bar.toDisplayString (false);
    const auto tray = meanColour (shot, {left + 100, editorTop + 200, 80, 100});
    EXPECT_LT (tray.getPerceivedBrightness(), 0.2f) << tray.toDisplayString (false);
}
