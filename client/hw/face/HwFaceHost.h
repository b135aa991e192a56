#pragma once

#include "client/hw/face/HwFace.h"

#include <juce_core/juce_core.h>

namespace orvane::hw
{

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

} // namespace orvane::hw
