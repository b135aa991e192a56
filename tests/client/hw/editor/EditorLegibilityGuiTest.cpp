#include "client/hw/editor/HwEditor.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <typeinfo>

using orvane::hw::Editor;

namespace
{

/** A software renderer that notes the height, in device pixels, of every glyph it draws. */
struct GlyphHeightRecorder final : juce::LowLevelGraphicsSoftwareRenderer
{
    explicit GlyphHeightRecorder (const juce::Image& target)
        : juce::LowLevelGraphicsSoftwareRenderer (target)
    {
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto glyphScale = t.isOnlyTranslation() ? 1.0f : std::sqrt (std::abs (t.getDeterminant()));
        const auto height = getFont().getHeight() * getPhysicalPixelScaleFactor() * glyphScale;
        if (getFont().getHeight() > 0.0f)
            smallest = juce::jmin (smallest, height);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    float smallest = 1.0e9f;
};

/** The smallest text each visible component draws itself (not its children), in window pixels, by class. */
std::map<juce::String, float> smallestTextByComponent (juce::Component& window)
{
    std::map<juce::String, float> found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if ((&c != &window && !c.isVisible()) || c.getWidth() <= 0 || c.getHeight() <= 0)
            return;

        // How many window pixels one of the component's own pixels covers.
        const auto unit = window.getLocalArea (&c, juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f));
        const auto scale = unit.getWidth() / 100.0f;
        const auto w = juce::jmax (1, juce::roundToInt ((float) c.getWidth() * scale));
        const auto h = juce::jmax (1, juce::roundToInt ((float) c.getHeight() * scale));
        juce::Image image (juce::Image::ARGB, w, h, true);
        GlyphHeightRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            g.addTransform (juce::AffineTransform::scale (scale));
            c.paint (g);
            c.paintOverChildren (g);
        }
        if (recorder.smallest < 1.0e8f)
        {
            auto name = juce::String (typeid (c).name());
            if (c.getName().isNotEmpty())
                name << " " << c.getName();
            auto& entry = found.try_emplace (name, recorder.smallest).first->second;
            entry = juce::jmin (entry, recorder.smallest);
        }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (window);
    return found;
}

} // namespace

// Every text the editor draws, the displays open, the info bar speaking and MIDI learn on: at 75 %, the smallest
// window, and larger.
TEST (EditorLegibility, NoTextUnderSevenPixelsAtAnyWindowSize)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    editor.setDisplayOpen (true);
    editor.getCommands().chooseSettingsItem (3); // learn mode: the key bar's banner
    static_cast<orvane::hw::InfoBar&> (editor.getInfoBar()).text = "THRESHOLD: -20.0 dB   where compression begins";

    for (const auto scale : {0.75, 1.0, 2.0})
    {
        editor.setSize (juce::roundToInt (scale * editor.getBaseWidth()),
                        juce::roundToInt (scale * editor.getBaseHeight()));
        editor.tick (1.0);
        const auto sizes = smallestTextByComponent (editor);
        ASSERT_FALSE (sizes.empty());
        float smallest = 1.0e9f;
        for (const auto& [name, height] : sizes)
        {
            smallest = juce::jmin (smallest, height);
            if (scale < 1.0)
                std::cout << "  text at 75 %: " << juce::String (height, 2) << " px  " << name << "\n";
            EXPECT_GE (height, 7.0f - 0.01f) << name << " at " << scale;
        }
        std::cout << "  smallest text at " << juce::roundToInt (100 * scale) << " %: " << smallest << " px\n";

        // Raised text still fits where it is laid out: the key bar's brand block holds the product's kind line.
        const auto kind = processor->getSpec().product.kind.toUpperCase();
        const auto kindWidth = editor.getLookAndFeel().theme.font (7.4f, false).withExtraKerningFactor (0.3f)
                                   .getStringWidthFloat (kind);
        EXPECT_GE (editor.getMenuBar().getBrandArea().getWidth(), kindWidth) << kind << " at " << scale;
    }
}
