#pragma once

#include "client/hw/face/HwFace.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace zqart
{

/** Everything the pictures are drawn from: the parsed layout and the raw document (for the printed legends). */
struct Source
{
    orvane::hw::FaceLayout layout;
    juce::var document;

    static Source fromUnit();
    const orvane::hw::ControlSpec& control (const juce::String& id) const;
    /** The printed (label, angle) pairs of a knob, in file order. */
    juce::Array<std::pair<juce::String, float>> legend (const juce::String& controlId) const;
};

/** Hears every word a picture prints, with its font height in that picture's own pixels; set it to measure how
    large the printed words come out in a window (empty: nobody listens). Pictures are drawn on one thread. */
using TextObserver = std::function<void (const juce::String& text, float height)>;
void observePrintedText (TextObserver observer);

juce::Image renderPanel (const Source& source);
juce::Image renderKnobStrip (const orvane::hw::ControlSpec& knob, float skirtRadiusInFrame);
juce::Image renderMeterFrame (const orvane::hw::ControlSpec& vu, float needleDegrees);
juce::Image renderMeterStrip (const orvane::hw::ControlSpec& vu);
juce::Image renderKeyStrip (const orvane::hw::ControlSpec& key, const juce::String& legend, bool hasLamp);
juce::Image renderLampStrip (const orvane::hw::ControlSpec& lamp);
juce::Image renderWordmark (juce::Colour ink);
juce::Image renderMark();

/** Renders every picture into a folder: the unit's images and, under "brand/", the brand pictures. */
bool writeAll (const juce::File& folder, juce::String& report);

} // namespace zqart
