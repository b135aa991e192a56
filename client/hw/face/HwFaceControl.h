#pragma once

#include "client/hw/face/HwFace.h"
#include "client/hw/face/HwFaceControlModel.h"
#include "client/hw/face/HwFaceControlPainter.h"
#include "client/hw/face/HwFaceHost.h"
#include "client/hw/face/HwLookAndFeel.h"
#include "client/hw/processor/HwTaps.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::hw
{

class Processor;

/** One live control of the hardware face: a knob, selector, lever or push key, toggle, VU meter or lamp laid
    over the panel photograph, or a small key or segmented switch on the display unit.

    The component owns the control's model (what it shows and sets) and its painter, and turns the pointer into
    host gestures. Positions are normalised 0…1; angles are degrees clockwise from 12 o'clock. */
class FaceControl : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    using ImageLookup = FaceControlPainter::ImageLookup;

    enum class Style : int
    {
        normal = 0,
        key = 1,
        segments = 2
    };

    FaceControl (Processor& processor, FaceHost& host, const LookAndFeel& lookAndFeel, const ControlSpec& spec,
                 bool hasArt, const ImageLookup& imageLookup);
    ~FaceControl() override;

    /** Advances a meter's needle or a lamp's level from one editor refresh, then repaints what changed. */
    void feed (const UiFeed& feed);

    const FaceControlModel& getModel() const noexcept { return model; }

    //==============================================================================
    // Position model
    float position() const { return model.position(); }
    /** Writes a position: as one complete gesture, or as part of the gesture already begun. */
    void setPosition (float newPosition, bool complete);
    int numPositions() const { return model.numPositions(); }
    bool isLit() const { return model.isLit(); }
    /** A radio key's press: selects its value (and handles a companion parameter). */
    void click (bool shift);

    //==============================================================================
    // Geometry and scales
    /** Radians clockwise from 12 o'clock for a position. */
    float angleFor (float p) const { return model.angleFor (p); }
    /** Degrees of the printed knob legend for a value in the parameter's own units. */
    float legendDegrees (float value) const { return model.legendDegrees (value); }
    float restValue() const { return model.restValue(); }
    float positionForDb (float db) const { return model.positionForDb (db); }
    juce::String vuMode() const { return model.vuMode(); }
    float vuDeflectionTarget (const UiFeed& f) const { return model.vuDeflectionTarget (f); }
    /** The needle's position when no signal has moved it, for the current meter mode. */
    float restPosition() const { return model.restPosition(); }
    int segmentAt (float x) const;
    bool isInteractive() const { return model.isInteractive(); }
    /** Lit state of a lamp as painted. */
    bool isLampLit() const { return model.isLampLit(); }
    /** The control's centre on the art, in component pixels. */
    juce::Point<float> centreInComponent() const;
    /** Draws a frame of the control's film strip over the whole component; false without a strip. */
    bool paintFrame (juce::Graphics& g, int index) { return painter.paintFrame (g, *this, index); }

    juce::RangedAudioParameter* getParameter() const noexcept { return model.getParameter(); }
    float getNeedlePosition() const noexcept { return model.getNeedlePosition(); }
    float getNeedleVelocity() const noexcept { return model.getNeedleVelocity(); }
    float getLevelDb() const noexcept { return model.getLevelDb(); }
    bool getHasLevel() const noexcept { return model.getHasLevel(); }
    bool isGestureOpen() const noexcept { return dragGestureOpen || wheelGestureOpen; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void timerCallback() override;

    const ControlSpec spec;

    juce::Image meterFaceLogo;
    juce::Rectangle<float> meterFaceZone; // art pixels
    const bool hasArt;
    bool onDisplay = false;
    Style style = Style::normal;
    juce::String caption;
    juce::Colour ink{juce::Colours::white};
    float scale = 0.5f; // component pixels per art pixel

    static constexpr int wheelGestureMs = 650;
    /** A knob's whole travel, dragged, in the editor's own pixels (window pixels at 100 %). */
    static constexpr float fullSweepPixels = 250.0f;
    /** Shift drags this much slower. */
    static constexpr float fineFactor = 0.1f;

private:
    void refreshTooltip();
    void valueChanged();
    void repaintWithParent();
    void claimGesture (bool& flag);
    void releaseGesture (bool& flag);

    FaceHost& host;
    FaceControlModel model;
    FaceControlPainter painter;

    int fedLampLit = -1; // lit state at the last feed, -1 before the first
    float dragStartTravel = 0.0f;
    juce::Point<float> dragStartPoint;
    bool dragging = false;
    bool dragGestureOpen = false;
    bool wheelGestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceControl)
};

} // namespace orvane::hw
