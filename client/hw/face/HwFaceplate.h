#pragma once

#include "client/hw/face/HwFaceControl.h"

#include <memory>
#include <vector>

namespace orvane::hw
{

/** The hardware face on screen: the panel photograph (or a placeholder panel without one), the maker's texts
    in its retouched areas, one FaceControl per control of the layout, and the MIDI-learn marks over them. */
class Faceplate : public juce::Component
{
public:
    Faceplate (Processor& processor, FaceHost& host, const LookAndFeel& lookAndFeel, const FaceSpec& faceSpec,
               const FaceLayout& layout);
    ~Faceplate() override;

    /** The colour of the panel surface, for neighbours that want to match it. */
    juce::Colour finish() const;
    /** Dark or light ink that reads on this rectangle of the photograph (art pixels). */
    juce::Colour inkFor (juce::Rectangle<float> artRect) const;

    FaceControl* control (const juce::String& id) const;
    /** A control's art extent in component pixels. */
    juce::Rectangle<float> areaOf (const ControlSpec& spec) const;
    void feed (const UiFeed& feed);

    const FaceLayout& getLayout() const noexcept { return layout; }
    const juce::Image& getBackground() const noexcept { return background; }
    const std::vector<std::unique_ptr<FaceControl>>& getControls() const noexcept { return controls; }
    /** Component pixels per art pixel. */
    float factor() const;

    /** The ink an "auto" badge gets: dark on a light surround, light on a dark one. */
    static juce::Colour autoInk (const juce::Image& photograph, juce::Rectangle<float> badgeRect);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    /** What the brand zones of a layout without badges hold, as a whole. */
    struct ZoneSet
    {
        bool hasLogo = false, hasModelLike = false, hasWordmark = false, hasWordmarkOrNameplate = false;
    };

    static bool isModelLike (const FaceLayout::Zone& zone);
    void paintBrand (juce::Graphics& g);
    void paintZone (juce::Graphics& g, const FaceLayout::Zone& zone, const ZoneSet& set);
    void paintModelBlock (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink, bool isModel,
                          const ZoneSet& set);
    void paintPlaceholder (juce::Graphics& g);
    void paintBarePlate (juce::Graphics& g);
    void paintFixedBrand (juce::Graphics& g);
    void paintLegends (juce::Graphics& g);
    const juce::Image& scaledBackground (float pixelScale);

    Processor& processor;
    FaceHost& host;
    const LookAndFeel& lookAndFeel;
    FaceLayout layout;
    juce::Image background;
    std::vector<std::unique_ptr<FaceControl>> controls;
    juce::Image backgroundCache; // the photograph at the size it was last painted, in device pixels

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Faceplate)
};

/** Where one part of a badge's stack lands, and the height of its font (its image for a wordmark). */
struct BadgePlacement
{
    juce::Rectangle<float> area;
    float fontHeight = 0.0f;
};

/** The stacked parts of a badge in a rectangle of component pixels; empty for kinds painted in one piece. */
std::vector<BadgePlacement> placeBadge (const FaceLayout::Badge& badge, juce::Rectangle<float> r, const Theme& theme,
                                        const juce::String& name, const juce::String& description);

/** Paints one badge of the face layout into a rectangle of component pixels. */
void paintBadge (juce::Graphics& g, const FaceLayout::Badge& badge, juce::Rectangle<float> r, const Theme& theme,
                 const juce::String& name, const juce::String& description);

/** Where a control's learn mark runs, in its parent's pixels: a ring on a knob's own centre and radius, a rounded
    frame around anything else. */
juce::Path learnMarkOutline (const FaceControl& control);

/** Rings around the controls: a pulsing one around the parameter waiting for MIDI, dashed ones in learn mode. */
void paintLearnMarks (juce::Graphics& g, const std::vector<FaceControl*>& controls, const FaceHost& host,
                      const Theme& theme);

} // namespace orvane::hw
