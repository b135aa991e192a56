#pragma once

#include "client/hw/displays/HwDisplay.h"

namespace orvane::hw
{

/** Numbers: gain reduction, its held peak, and the input (or external key) and output levels (or the unit's own readout lines),
    with the unit's mode line at the bottom. */
class ReadoutsDisplay : public Display
{
public:
    struct Line
    {
        juce::String label;
        std::function<juce::String()> value;
    };

    explicit ReadoutsDisplay (const LookAndFeel& lookAndFeelToUse);

    void feed (const UiFeed& feed) override;
    float preferredWidth() const override { return 132.0f; }
    void paintGlass (juce::Graphics& g, juce::Rectangle<float> glassArea) override;

    /** A reading with one decimal, or an en dash at -119 dB and below. */
    static juce::String valueText (float db);

    std::function<juce::String()> modeLine;
    std::vector<Line> lines;
    float grNow = 0.0f;
    float grPeak = 0.0f;
    float inDb = -120.0f; // what the detector hears: the input, or the external key while it is chosen
    bool keyExternal = false;
    float outDb = -120.0f;
    double peakAtMs = 0.0;

    /** The clock of the peak hold, in milliseconds; replaceable so the hold can be driven in tests. */
    std::function<double()> clock;

private:
    void paintRow (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                   const juce::String& value, const juce::String& unit, bool big) const;
};

} // namespace orvane::hw
