#include "client/hw/face/HwImageScaling.h"

#include <gtest/gtest.h>

using orvane::hw::smoothlyScaled;

TEST (ImageScaling, FineDetailAveragesInsteadOfAliasing)
{
    // One-pixel stripes shrunk four times: every output pixel is the mean grey, not a stripe picked at random.
    juce::Image stripes (juce::Image::RGB, 64, 48, false);
    for (int y = 0; y < stripes.getHeight(); ++y)
        for (int x = 0; x < stripes.getWidth(); ++x)
            stripes.setPixelAt (x, y, (x + y) % 2 == 0 ? juce::Colours::white : juce::Colours::black);

    struct Case
    {
        int w, h;
    };
    for (const auto& c : std::vector<Case>{{16, 12}, {13, 10}, {32, 24}})
    {
        const auto small = smoothlyScaled (stripes, c.w, c.h);
        ASSERT_EQ (small.getWidth(), c.w);
        ASSERT_EQ (small.getHeight(), c.h);
        for (int y = 1; y < c.h - 1; ++y)
            for (int x = 1; x < c.w - 1; ++x)
                EXPECT_NEAR (small.getPixelAt (x, y).getBrightness(), 0.5f, 0.03f) << c.w << ": " << x << ", " << y;
    }

    // Transparency survives the averaging; nothing comes of nothing.
    juce::Image clear (juce::Image::ARGB, 40, 40, true);
    EXPECT_EQ (smoothlyScaled (clear, 10, 10).getPixelAt (5, 5).getAlpha(), 0);
    EXPECT_FALSE (smoothlyScaled ({}, 10, 10).isValid());
    EXPECT_FALSE (smoothlyScaled (clear, 0, 10).isValid());
}
