// The words printed on the panel's pictures, measured as the editor shows them: every word the prints carry,
// scaled from its picture's pixels to window pixels through the faceplate at 75 %, the smallest window.
#include "Prints.h"
#include "client/hw/editor/HwEditor.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <iostream>

TEST (ArtLegibility, NoPrintedWordUnderSevenPixelsAtThreeQuarterSize)
{
    auto processor = zqtest::makeProcessor();
    orvane::hw::Editor editor (*processor);
    editor.setSize (juce::roundToInt (0.75 * editor.getBaseWidth()), juce::roundToInt (0.75 * editor.getBaseHeight()));
    auto& face = editor.getFaceplate();
    const auto source = zqart::Source::fromUnit();
    ASSERT_TRUE (source.layout.errors.isEmpty()) << source.layout.errors.joinIntoString ("; ");

    // Window pixels per art pixel of a control's own picture (the panel's for a control drawn on the panel).
    const auto windowWidthOf = [&] (const orvane::hw::ControlSpec& c)
    { return editor.getLocalArea (&face, face.areaOf (c)).getWidth(); };

    juce::StringArray seen;
    float smallest = 1.0e9f;
    const auto measure = [&] (const juce::String& picture, float windowPerPicturePixel, auto&& render)
    {
        zqart::observePrintedText (
            [&] (const juce::String& text, float height)
            {
                const auto px = height * windowPerPicturePixel;
                smallest = juce::jmin (smallest, px);
                seen.add (picture + ": " + text);
                EXPECT_GE (px, 7.0f - 0.01f) << "\"" << text << "\" on " << picture << " is " << px << " px";
            });
        render();
        zqart::observePrintedText ({});
    };

    const auto& anyControl = source.layout.controls.front();
    measure ("the panel", windowWidthOf (anyControl) / anyControl.artExtent().getWidth(),
             [&] { zqart::renderPanelPrint (source); });
    for (const auto& c : source.layout.controls)
    {
        const auto perFramePixel = c.strip.isValid() ? windowWidthOf (c) / c.strip.frameSize.x : 0.0f;
        if (c.kind == orvane::hw::ControlSpec::Kind::lever && c.strip.isValid())
            measure (c.id, perFramePixel, [&] { zqart::renderKeyPrint (c, 2.0f); });
        if (c.kind == orvane::hw::ControlSpec::Kind::vu && c.strip.isValid())
            measure (c.id, perFramePixel, [&] { zqart::renderMeterPrint (c, 2.0f); });
    }

    // The panel's scales, names and lamp legends, every key's legend and the meter's scale were all heard.
    for (const auto* word : {"THRESHOLD", "VOLTS", "RATIO", "METER", "POWER", "DECIBELS"})
        EXPECT_TRUE (seen.joinIntoString ("|").contains (word)) << word;
    std::cout << "  smallest printed word at 75 %: " << smallest << " px\n";
}
