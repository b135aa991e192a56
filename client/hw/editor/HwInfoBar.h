#pragma once

#include "client/hw/face/HwLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::hw
{

/** The strip at the bottom of the window: what the control under the pointer does, or a short how-to. */
class InfoBar : public juce::Component
{
public:
    InfoBar (const LookAndFeel& lookAndFeel, juce::String model);

    void paint (juce::Graphics& g) override;

    /** The text shown; empty shows the how-to. */
    juce::String text;

private:
    const LookAndFeel& lookAndFeel;
    juce::String model;
};

} // namespace orvane::hw
