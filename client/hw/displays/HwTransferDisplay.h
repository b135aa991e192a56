#pragma once

#include "client/hw/displays/HwDisplay.h"

#include <array>
#include <optional>

namespace orvane::hw
{

/** The unit's static curve, output against input level from -60 to 0 dB, measured offline by the transfer
    probe, with the live operating point, its trail, the measured threshold and the measured ratio. */
class TransferDisplay : public Display
{
public:
    using Point = std::pair<float, float>; // input dB, output dB
    using Curve = std::vector<Point>;
    static constexpr int trailLength = 90;

    explicit TransferDisplay (const LookAndFeel& lookAndFeelToUse);

    void feed (const UiFeed& feed) override;
    void paintGlass (juce::Graphics& g, juce::Rectangle<float> glassArea) override;
    juce::String caption() const override { return measuredRatio(); }

    /** Replaces the measured curve (points in rising input level) and repaints. */
    void setCurve (Curve measured);

    std::optional<float> measuredThreshold() const { return measuredThreshold (curve); }
    juce::String measuredRatio() const { return measuredRatio (curve); }

    /** The input level at which a curve starts to bend: the point before the first whose gain lies more
        than 1 dB below the quietest point's gain. */
    static std::optional<float> measuredThreshold (const Curve& curve);
    /** The ratio over the top 6 dB of input ("4.0:1", "13:1", "∞:1"), or empty below 1.1:1. */
    static juce::String measuredRatio (const Curve& curve);

    /** The plot square inside a glass rectangle. */
    static juce::Rectangle<float> plotSquare (juce::Rectangle<float> glassArea) noexcept;

    /** The newest operating point, or none before the first tick with signal. */
    std::optional<Point> operatingPoint() const;

    std::array<Point, trailLength> dots;
    int head = 0;
    int dotCount = 0;
    Curve curve;
};

} // namespace orvane::hw
