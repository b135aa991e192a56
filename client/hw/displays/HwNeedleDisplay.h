#pragma once

#include "client/hw/displays/HwDisplay.h"

namespace orvane::hw
{

/** A moving-needle meter the user switches between input level, gain reduction and output level. */
class NeedleDisplay : public Display
{
public:
    enum Mode : int
    {
        input = 0,
        gainReduction = 1,
        output = 2
    };

    /** "in" starts in input mode, "out" in output mode, anything else in gain-reduction mode. */
    NeedleDisplay (const LookAndFeel& lookAndFeelToUse, const juce::String& modeName);

    void feed (const UiFeed& feed) override;
    float preferredWidth() const override { return 220.0f; }
    void paintGlass (juce::Graphics& g, juce::Rectangle<float> glassArea) override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** The mode from the view property "paneMeter", clamped to 0 … 2. */
    int mode() const;
    juce::Rectangle<float> chipArea (int index) const;

    /** Scale position of a level in dB: 0 at the left end, 1 at +3 dB. */
    static float positionOf (float db) noexcept;
    /** Angle in degrees clockwise from 12 o'clock of a scale position. */
    static float angleOf (float position) noexcept { return 100.0f * position - 50.0f; }

    static constexpr const char* viewKey = "paneMeter";

    int defaultMode;
    float position;
    float velocity = 0.0f;
    float paintedPosition = -1.0f; // where the last repaint asked for the needle; -1 before the first
    int paintedMode = -1;
};

} // namespace orvane::hw
