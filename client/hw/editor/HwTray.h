#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::hw
{

/** The rack tray drawn around a unit that does not fill the window's width: rails with screws behind a tall
    unit, a shelf with ears and slots behind a compact one. */
class Tray : public juce::Component
{
public:
    Tray();

    void paint (juce::Graphics& g) override;

    float earWidth = 40.0f;
    bool tall = false;
};

} // namespace orvane::hw
