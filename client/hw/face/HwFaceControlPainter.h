#pragma once

#include "client/hw/face/HwFace.h"
#include "client/hw/face/HwLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace orvane::hw
{

class FaceControl;

/** Draws one face control: knobs and selectors, levers and toggles, the VU meter, lamps, and the display unit's
    keys and segmented switches. It keeps the control's pictures (strip, film strip, cap) and the strip frames
    already resampled for the size on screen; the control it is handed says what to show. */
class FaceControlPainter
{
public:
    using ImageLookup = std::function<juce::Image (const juce::String&)>;

    FaceControlPainter (const LookAndFeel& lookAndFeel, const ControlSpec& spec, const ImageLookup& imageLookup);

    void paint (juce::Graphics& g, const FaceControl& control);
    /** Draws a frame of the control's film strip over the whole component; false without a strip. */
    bool paintFrame (juce::Graphics& g, const FaceControl& control, int index);
    /** Whether the needle now stands on another strip frame, or away from where it was last drawn. */
    bool needleMovedOnScreen (const FaceControl& control) const;

private:
    void paintKnob (juce::Graphics& g, const FaceControl& control);
    bool paintKnobPicture (juce::Graphics& g, const FaceControl& control, float position, float angle);
    void paintDrawnKnob (juce::Graphics& g, const FaceControl& control, float angle);
    std::pair<juce::Point<float>, float> knobCircle (const FaceControl& control) const;
    void paintLever (juce::Graphics& g, const FaceControl& control);
    void paintMeter (juce::Graphics& g, const FaceControl& control);
    void paintMeterLogo (juce::Graphics& g, const FaceControl& control);
    void paintBareMeterFace (juce::Graphics& g, const FaceControl& control);
    void paintNeedle (juce::Graphics& g, const FaceControl& control);
    void paintLamp (juce::Graphics& g, const FaceControl& control);
    void paintKey (juce::Graphics& g, const FaceControl& control);
    void paintSegments (juce::Graphics& g, const FaceControl& control);
    int meterFrameIndex (const FaceControl& control) const;

    const LookAndFeel& lookAndFeel;

    juce::Image filmstripImage, capImage, stripImage;
    std::vector<juce::Image> frameCache; // strip frames already resampled to frameCacheSize device pixels
    juce::Point<int> frameCacheSize;

    int paintedMeterFrame = -1;
    float paintedNeedle = -1.0f;

    JUCE_DECLARE_NON_COPYABLE (FaceControlPainter)
};

} // namespace orvane::hw
