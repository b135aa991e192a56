#pragma once

#include "client/hw/face/HwFace.h"
#include "client/hw/face/HwLookAndFeel.h"
#include "client/hw/processor/HwTaps.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvane::hw
{

class Processor;

/** What a face control needs from the editor around it: MIDI-learn menus and clicks, and tooltips. */
class FaceHost
{
public:
    virtual ~FaceHost() = default;

    /** A popup-menu click landed on a control that has a parameter. */
    virtual void showLearnMenu (const ControlSpec& spec) = 0;
    /** Asked before every click, double click and wheel turn. */
    virtual bool isLearnMode() const = 0;
    /** A plain click landed on a control that has a parameter while learn mode is on. */
    virtual void learnClicked (const ControlSpec& spec) = 0;
    /** Id of the parameter waiting for a MIDI controller; empty when none. */
    virtual juce::String armedParam() const = 0;
    virtual juce::String tooltipFor (const ControlSpec& spec) const = 0;
};

/** The host of a face with no editor around it (offline pictures, benchmarks): no MIDI learn, no tooltips. */
struct QuietFaceHost final : FaceHost
{
    void showLearnMenu (const ControlSpec&) override {}
    bool isLearnMode() const override { return false; }
    void learnClicked (const ControlSpec&) override {}
    juce::String armedParam() const override { return {}; }
    juce::String tooltipFor (const ControlSpec&) const override { return {}; }
};

constexpr float degToRad = juce::MathConstants<float>::pi / 180.0f;

/** Rounds halves to the even neighbour, as everywhere on the face; 0 for a value that is not finite. */
int roundEven (double x);

/** One live control of the hardware face: a knob, selector, lever or push key, toggle, VU meter or lamp laid
    over the panel photograph, or a small key or segmented switch on the display unit.

    It reads and writes a host parameter through a parameter attachment, or a view property the processor keeps
    ("view:" params). Positions are normalised 0…1; angles are degrees clockwise from 12 o'clock. */
class FaceControl : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    using ImageLookup = std::function<juce::Image (const juce::String&)>;

    enum class Style : int
    {
        normal = 0,
        key = 1,
        segments = 2
    };

    FaceControl (Processor& processor, FaceHost& host, const LookAndFeel& lookAndFeel, const ControlSpec& spec,
                 bool hasArt, const ImageLookup& imageLookup);
    ~FaceControl() override;

    /** Advances a meter's needle or a lamp's level from one editor refresh, then repaints. */
    void feed (const UiFeed& feed);

    //==============================================================================
    // Position model
    float position() const;
    /** Writes a position: as one complete gesture, or as part of the gesture already begun. */
    void setPosition (float newPosition, bool complete);
    int numPositions() const;
    bool isLit() const;
    /** A radio key's press: selects its value (and handles a companion parameter). */
    void click (bool shift);

    //==============================================================================
    // Geometry and scales
    /** Radians clockwise from 12 o'clock for a position. */
    float angleFor (float position) const;
    /** Degrees of the printed knob legend for a value in the parameter's own units. */
    float legendDegrees (float value) const;
    float restValue() const;
    float positionForDb (float db) const;
    juce::String vuMode() const;
    float vuDeflectionTarget (const UiFeed& feed) const;
    /** The needle's position when no signal has moved it, for the current meter mode. */
    float restPosition() const;
    int segmentAt (float x) const;
    bool isInteractive() const;
    /** Lit state of a lamp as painted. */
    bool isLampLit() const;
    /** Draws a frame of the control's film strip over the whole component; false without a strip. */
    bool paintFrame (juce::Graphics& g, int index);

    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }
    float getNeedlePosition() const noexcept { return needlePosition; }
    float getNeedleVelocity() const noexcept { return needleVelocity; }
    float getLevelDb() const noexcept { return levelDb; }
    bool getHasLevel() const noexcept { return hasLevel; }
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

private:
    bool isView() const noexcept;
    juce::Identifier viewName() const;
    int viewIndex (const juce::String& paramOrSource) const;
    int stepIndex (float normalised) const;
    int stepDenominator() const;
    int positionsIgnoringSelect() const;
    juce::Point<float> centreInComponent() const;
    juce::String effectiveMode() const;
    void refreshTooltip();
    void valueChanged();
    void claimGesture (bool& flag);
    void releaseGesture (bool& flag);

    void paintKnob (juce::Graphics& g);
    bool paintKnobPicture (juce::Graphics& g, float position, float angle);
    void paintDrawnKnob (juce::Graphics& g, float angle);
    std::pair<juce::Point<float>, float> knobCircle() const;
    void paintLever (juce::Graphics& g);
    void paintMeter (juce::Graphics& g);
    void paintMeterLogo (juce::Graphics& g);
    void paintBareMeterFace (juce::Graphics& g);
    void paintNeedle (juce::Graphics& g);
    float meterDegrees (float position) const;
    void paintLamp (juce::Graphics& g);
    void paintKey (juce::Graphics& g);
    void paintSegments (juce::Graphics& g);
    int meterFrameIndex() const;

    Processor& processor;
    FaceHost& host;
    const LookAndFeel& lookAndFeel;

    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    juce::Image filmstripImage, capImage, stripImage;
    std::vector<juce::Image> frameCache; // strip frames already resampled to frameCacheSize device pixels
    juce::Point<int> frameCacheSize;

    int fedLampLit = -1; // lit state at the last feed, -1 before the first
    float dragStartPosition = 0.0f;
    juce::Point<float> dragStartPoint;
    bool dragging = false;
    bool dragGestureOpen = false;
    bool wheelGestureOpen = false;

    float levelDb = -120.0f;
    bool hasLevel = false;
    float needlePosition = 0.0f;
    float needleVelocity = 0.0f;
    int paintedMeterFrame = -1;
    float paintedNeedle = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceControl)
};

} // namespace orvane::hw
