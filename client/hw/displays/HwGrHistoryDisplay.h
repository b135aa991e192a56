#pragma once

#include "client/hw/displays/HwDisplay.h"

#include <array>

namespace orvane::hw
{

/** Six seconds (180 ticks) of gain reduction over bands of input and output peak level. */
class GrHistoryDisplay : public Display
{
public:
    static constexpr int length = 180;

    explicit GrHistoryDisplay (const LookAndFeel& lookAndFeelToUse);

    void feed (const UiFeed& feed) override;
    void paintGlass (juce::Graphics& g, juce::Rectangle<float> glassArea) override;
    juce::String caption() const override { return "6 S"; }

    /** Imposes a scale depth in dB (0 or less lets the scale follow the signal). */
    void setFixedRange (float rangeDb);

    /** Slot j of the rings, oldest first (j = 0 … 179). */
    int ringIndex (int j) const noexcept { return (head + j) % length; }

    /** The scale's tick values for the current range. */
    std::vector<float> levelTicks() const;

    std::array<float, length> grHistory;
    std::array<float, length> inHistory;
    std::array<float, length> outHistory;
    int head = 0;
    float range = 20.0f;
    float fixedRange = 0.0f;

private:
    void fillBand (juce::Graphics& g, const std::array<float, length>& levels, juce::Rectangle<float> plot) const;
};

} // namespace orvane::hw
