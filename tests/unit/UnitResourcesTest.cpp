/*
 * Checks the unit's embedded resources against the face layout that uses them. A lookup must match
 * a bare file name exactly; a failed lookup reports size zero and an invalid image. The layout
 * parsed from the unit's controls JSON names a strip image for each control, and each strip's
 * pixel size must equal its frame size times its frame count. The last test samples alpha and
 * brightness inside decoded frames to show that knob centres and the meter needle's pivot agree
 * with the layout's geometry.
 */
#include "client/hw/face/HwFace.h"
#include "client/hw/face/HwTheme.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

using orvane::hw::ControlSpec;

TEST (UnitResources, ServesTheTwelveResourcesByExactName)
{
    // All of these are bare file names; a folder prefix or a different letter case is rejected by
    // the loop below.
    for (const auto* name :
         {"controls.json", "art_bg.png", "key_gain_change.png", "key_input.png", "key_output.png", "key_power.png",
          "knob_1.png", "knob_2.png", "led_above.png", "led_below.png", "meter_vu.png", "theme.json"})
    {
        int size = 0;
        EXPECT_NE (dided::data (name, size), nullptr) << name;
        EXPECT_GT (size, 0) << name;
    }

    for (const auto* name : {"strips/knob_1.png", "Knob_1.png", "notices.txt", ""})
    {
        // Size starts at 7 rather than 0, so the check below proves that a failed lookup writes 0
        // and does not just leave the value alone.
        int size = 7;
        EXPECT_EQ (dided::data (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
        EXPECT_FALSE (dided::image (name).isValid()) << name;
    }

    // Repeated lookups share one decoded image.
    EXPECT_EQ (dided::image ("knob_2.png").getPixelData(), dided::image ("knob_2.png").getPixelData());
}

TEST (UnitResources, PicturesMatchTheLayoutsSizesAndFrameCounts)
{
    const auto unit = dided::makeUnit();
    const auto layout = orvane::hw::FaceLayout::parse (unit.face.controlsJson, {}, unit.face.bindings);

    const auto art = dided::image (layout.art);
    EXPECT_EQ (art.getWidth(), 3200);
    EXPECT_EQ (art.getHeight(), 1276);
    // The art's pixel bounds must equal the layout's width and height, so layout units and art
    // pixels are the same scale.
    EXPECT_EQ (art.getBounds().toFloat(), juce::Rectangle<float> (layout.width, layout.height));

    // What each strip must hold: 64 knob and needle frames, two states for keys and lamps.
    const std::map<juce::String, std::tuple<int, int, int>> expected{
        {"knob_1.png", {290, 290, 64}},         {"knob_2.png", {333, 333, 64}},   {"meter_vu.png", {627, 320, 64}},
        {"key_power.png", {200, 103, 2}},       {"key_input.png", {195, 102, 2}}, {"key_output.png", {196, 102, 2}},
        {"key_gain_change.png", {196, 102, 2}}, {"led_below.png", {59, 59, 2}},   {"led_above.png", {59, 59, 2}},
    };

    // Several controls may share one strip, hence a set; the final size check shows that every
    // expected strip is used by at least one control.
    std::set<juce::String> seen;
    for (const auto& control : layout.controls)
    {
        SCOPED_TRACE (control.id.toStdString());
        ASSERT_TRUE (control.strip.isValid());
        // The layout may give a strip path with a folder, but lookups accept bare names only, so
        // only the part after the last slash is used.
        const auto name = control.strip.image.fromLastOccurrenceOf ("/", false, false);
        ASSERT_EQ (expected.count (name), 1u) << name;
        const auto [w, h, count] = expected.at (name);
        EXPECT_EQ (control.strip.count, count);
        EXPECT_EQ (control.strip.frameSize, juce::Point<float> (static_cast<float> (w), static_cast<float> (h)));
        EXPECT_FALSE (control.strip.horizontal);

        const auto image = dided::image (name);
        EXPECT_EQ (image.getWidth(), w);
        // Frames are stacked vertically, so a 64-frame knob_1 strip is 290 pixels wide and 290 ×
        // 64 = 18560 pixels tall.
        EXPECT_EQ (image.getHeight(), h * count);
        seen.insert (name);
    }
    EXPECT_EQ (seen.size(), expected.size());
}

TEST (UnitResources, BrandPicturesHaveTheirSizes)
{
    EXPECT_EQ (orvane::hw::brandWordmark().getBounds(), juce::Rectangle<int> (987, 101));
    EXPECT_EQ (orvane::hw::brandWordmarkInk().getBounds(), juce::Rectangle<int> (987, 101));
    EXPECT_EQ (orvane::hw::brandMark().getBounds(), juce::Rectangle<int> (512, 512));
}

namespace
{
// Angles run clockwise from straight up, as on a dial: 0° gives the point directly above the
// centre (image y grows downward), and 90° gives the point to its right.
juce::Point<float> onRing (juce::Point<float> centre, float radius, float degrees)
{
    const auto a = juce::degreesToRadians (degrees);
    return {centre.x + radius * std::sin (a), centre.y - radius * std::cos (a)};
}

// Interpolates linearly from the first frame's angle to the last; with 64 frames, index 63 gives
// angleLast and index 32 lands 32/63 of the way.
float frameAngle (const ControlSpec::Strip& strip, int index)
{
    return strip.angleFirst +
           (strip.angleLast - strip.angleFirst) * static_cast<float> (index) / static_cast<float> (strip.count - 1);
}
} // namespace

// The pictures must agree with the layout, or pointers miss their printed values.
TEST (UnitResources, KnobsSitOnTheirCentreInFrameAndNeedlesTurnAboutThePivot)
{
    const auto unit = dided::makeUnit();
    const auto layout = orvane::hw::FaceLayout::parse (unit.face.controlsJson, {}, unit.face.bindings);

    for (const auto& knob : layout.controls)
    {
        if (knob.kind != ControlSpec::Kind::knob)
            continue;
        SCOPED_TRACE (knob.id.toStdString());
        const auto& s = knob.strip;
        const auto image = dided::image (s.image.fromLastOccurrenceOf ("/", false, false));
        // Converts the knob's radius from drawn units to frame pixels, using the ratio of frame
        // width to drawn width.
        const auto radius = knob.radius * s.frameSize.x / s.drawSize.x; // in frame pixels
        for (const auto index : {0, 32, 63})
        {
            // Frames are stacked vertically, so frame index starts index × frame height pixels
            // down the strip.
            const auto top = static_cast<float> (index) * s.frameSize.y;
            const auto alphaAt = [&] (juce::Point<float> p)
            { return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (top + p.y)).getAlpha(); };
            // Lit from the upper left: no shadow falls above the knob.
            EXPECT_EQ (alphaAt (s.centreInFrame), 255);
            EXPECT_EQ (alphaAt (s.centreInFrame.translated (0.0f, -0.95f * radius)), 255);
            // Just outside the rim, above and to the left, the frame must be nearly transparent,
            // while 0.95 of the radius inside stays opaque.
            EXPECT_LT (alphaAt (s.centreInFrame.translated (0.0f, -1.08f * radius)), 40);
            EXPECT_LT (alphaAt (s.centreInFrame.translated (-1.08f * radius, 0.0f)), 40);
        }
    }

    const auto vu = layout.find ("vu");
    ASSERT_TRUE (vu.has_value());
    const auto& s = vu->strip;
    const auto image = dided::image (s.image.fromLastOccurrenceOf ("/", false, false));
    const auto k = s.frameSize.x / s.drawSize.x;
    // The pivot is given in layout coordinates; subtracting the strip's position and scaling by k
    // places it inside a single frame.
    const auto pivot = (vu->pivot - s.position) * k;
    const auto reach = 0.6f * vu->needle * k; // between the caption and the scale
    for (const auto index : {0, 41, 63})
    {
        SCOPED_TRACE (index);
        // Takes the darkest pixel in a 3 × 3 block around the ring point in this frame, so a thin
        // needle is still found when rounding lands a pixel off.
        const auto darkness = [&] (float degrees)
        {
            const auto p = onRing (pivot, reach, degrees);
            float darkest = 1.0f;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    darkest = std::min (darkest, image
                                                     .getPixelAt (juce::roundToInt (p.x) + dx,
                                                                  index * static_cast<int> (s.frameSize.y) +
                                                                      juce::roundToInt (p.y) + dy)
                                                     .getPerceivedBrightness());
            return darkest;
        };
        const auto angle = frameAngle (s, index);
        // The needle must be dark at exactly the frame's angle and light 4° to either side, so
        // each drawn frame points where the layout says.
        EXPECT_LT (darkness (angle), 0.3f);
        EXPECT_GT (darkness (angle - 4.0f), 0.5f);
        EXPECT_GT (darkness (angle + 4.0f), 0.5f);
    }
}
