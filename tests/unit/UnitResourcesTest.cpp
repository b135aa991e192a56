#include "client/hw/HwFace.h"
#include "client/hw/HwTheme.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

using orvane::hw::ControlSpec;

TEST (UnitResources, ServesTheTwelveResourcesByExactName)
{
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
    EXPECT_EQ (art.getBounds().toFloat(), juce::Rectangle<float> (layout.width, layout.height));

    // What each strip must hold: 64 knob and needle frames, two states for keys and lamps.
    const std::map<juce::String, std::tuple<int, int, int>> expected{
        {"knob_1.png", {290, 290, 64}},         {"knob_2.png", {333, 333, 64}},   {"meter_vu.png", {627, 320, 64}},
        {"key_power.png", {200, 103, 2}},       {"key_input.png", {195, 102, 2}}, {"key_output.png", {196, 102, 2}},
        {"key_gain_change.png", {196, 102, 2}}, {"led_below.png", {59, 59, 2}},   {"led_above.png", {59, 59, 2}},
    };

    std::set<juce::String> seen;
    for (const auto& control : layout.controls)
    {
        SCOPED_TRACE (control.id.toStdString());
        ASSERT_TRUE (control.strip.isValid());
        const auto name = control.strip.image.fromLastOccurrenceOf ("/", false, false);
        ASSERT_EQ (expected.count (name), 1u) << name;
        const auto [w, h, count] = expected.at (name);
        EXPECT_EQ (control.strip.count, count);
        EXPECT_EQ (control.strip.frameSize, juce::Point<float> (static_cast<float> (w), static_cast<float> (h)));
        EXPECT_FALSE (control.strip.horizontal);

        const auto image = dided::image (name);
        EXPECT_EQ (image.getWidth(), w);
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
