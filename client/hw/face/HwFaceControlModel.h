#pragma once

#include "client/hw/face/HwFace.h"
#include "client/hw/processor/HwTaps.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace orvane::hw
{

class Processor;

/** What one face control shows and sets, without pixels or pointer: its position and steps, lit state, angles,
    meter scale and needle, and lamp level.

    It reads and writes a host parameter through a parameter attachment, or a view property the processor keeps
    ("view:" params). Positions are normalised 0…1; angles are degrees clockwise from 12 o'clock. */
class FaceControlModel
{
public:
    /** The spec must outlive the model; onParameterChange runs whenever the bound parameter moves. */
    FaceControlModel (Processor& processor, const ControlSpec& spec, std::function<void()> onParameterChange);

    //==============================================================================
    // Position
    float position() const;
    /** Writes a position: as one complete gesture, or as part of the gesture already begun.
        True when it wrote a view property, which no listener reports: the caller shows the change. */
    bool setPosition (float newPosition, bool complete);
    int numPositions() const;
    /** The parameter's own steps, for a radio key as much as for its selector. */
    int positionsIgnoringSelect() const;
    bool isLit() const;
    /** A radio key's press: selects its value (and handles a companion parameter).
        True when it wrote a view property, which no listener reports: the caller shows the change. */
    bool click (bool shift);
    bool isInteractive() const;
    /** Lit state of a lamp as painted. */
    bool isLampLit() const;

    /** Opens and closes a host gesture on the bound parameter; nothing without one. */
    void beginGesture();
    void endGesture();

    //==============================================================================
    // Angles and scales
    /** Radians clockwise from 12 o'clock for a position. */
    float angleFor (float position) const;
    /** Degrees of the printed knob legend for a value in the parameter's own units. */
    float legendDegrees (float value) const;

    /** Where a knob stands along the travel a drag or the wheel moves it over, 0…1. A knob with a printed scale
        travels in angle, so the pointer's distance is spent where the scale is printed; values past the scale's
        last mark all sit at the end stop, and the very end of the travel is the range's end. Other knobs travel
        in position. */
    float travel() const;
    /** The position a point of the travel stands for. */
    float positionForTravel (float travel) const;
    float restValue() const;
    float positionForDb (float db) const;
    juce::String vuMode() const;
    float vuDeflectionTarget (const UiFeed& feed) const;
    /** The needle's position when no signal has moved it, for the current meter mode. */
    float restPosition() const;

    //==============================================================================
    /** Advances a meter's needle or takes a level lamp's peak from one editor refresh. */
    void feed (const UiFeed& feed);

    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }
    float getNeedlePosition() const noexcept { return needlePosition; }
    float getNeedleVelocity() const noexcept { return needleVelocity; }
    float getLevelDb() const noexcept { return levelDb; }
    bool getHasLevel() const noexcept { return hasLevel; }

    const ControlSpec& spec;

private:
    bool isView() const noexcept;
    juce::Identifier viewName() const;
    int viewIndex (const juce::String& paramOrSource) const;
    int stepIndex (float normalised) const;
    int stepDenominator() const;
    void feedNeedle (const UiFeed& feed);
    void feedLevel (const UiFeed& feed);
    void parameterChanged();

    Processor& processor;
    const std::function<void()> onParameterChange;

    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    float levelDb = -120.0f;
    bool hasLevel = false;
    float needlePosition = 0.0f;
    float needleVelocity = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceControlModel)
};

} // namespace orvane::hw
