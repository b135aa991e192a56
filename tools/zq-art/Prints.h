#pragma once

#include "client/hw/face/HwFace.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace zqart
{

/** Everything the prints are drawn from: the parsed layout and the raw document (for the printed legends). */
struct Source
{
    orvane::hw::FaceLayout layout;
    juce::var document;

    static Source fromUnit();
    const orvane::hw::ControlSpec& control (const juce::String& id) const;
    /** The printed (label, angle) pairs of a knob, in file order. */
    juce::Array<std::pair<juce::String, float>> legend (const juce::String& controlId) const;
};

/** Hears every word a print carries, with its font height in the pixels of the picture it ends up in; set it to
    measure how large the printed words come out in a window (empty: nobody listens). Prints are drawn on one
    thread. */
using TextObserver = std::function<void (const juce::String& text, float height)>;
void observePrintedText (TextObserver observer);

// The prints are the flat inks of the unit: what is screened onto the panel, the meter's scale and the key caps'
// legends, on transparent ground, laid out in the pixels of the picture they end up in and drawn `scale` times
// larger. The renderer lays them onto its model of the unit.
juce::Image renderPanelPrint (const Source& source);
juce::Image renderMeterPrint (const orvane::hw::ControlSpec& vu, float scale);
juce::Image renderKeyPrint (const orvane::hw::ControlSpec& key, float scale);
/** The well a key sits in, in art pixels. */
juce::Rectangle<float> keyWellOf (const orvane::hw::ControlSpec& key);

juce::Image renderWordmark (juce::Colour ink);
juce::Image renderMark();

/** Draws the brand pictures into "brand/" under a folder (the repository's resources/). */
bool writeBrand (const juce::File& folder, juce::String& report);
/** Writes the prints and scene.json, the geometry of every picture the renderer makes, into a folder. */
bool writePrints (const juce::File& folder, juce::String& report);

} // namespace zqart
