#pragma once

#include "client/hw/processor/HwProcessor.h"
#include "unit/Unit.h"

#include <cmath>
#include <memory>

namespace zqtest
{

/** A processor made the way a host makes it. */
inline std::unique_ptr<orvane::hw::Processor> makeProcessor()
{
    return std::unique_ptr<orvane::hw::Processor> (dynamic_cast<orvane::hw::Processor*> (createPluginFilter()));
}

/** A processor whose unit has a handful of factory presets, two of them in one bank. */
inline std::unique_ptr<orvane::hw::Processor> makeWithPresets()
{
    auto unit = dided::makeUnit();
    unit.presets = {{"Init", {}},
                    {"Drums / Room Crush", {{"threshold", -30.0f}, {"compression", 8.0f}}},
                    {"Gentle", {{"compression", 1.5f}}},
                    {"Vocals / Lead", {{"mix", 60.0f}}},
                    {"Drums / Snare", {{"outputGain", 3.0f}}}};
    return std::make_unique<orvane::hw::Processor> (std::move (unit));
}

/** Sets a host parameter to a real value. */
inline void set (orvane::hw::Processor& processor, const juce::String& id, float realValue)
{
    auto* parameter = processor.parameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

/** What a knob on the face does: one gesture around the change of a normalised value. */
inline void turn (orvane::hw::Processor& processor, const juce::String& id, float normalised)
{
    auto* parameter = processor.parameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

inline float valueOf (orvane::hw::Processor& processor, const juce::String& id)
{
    return processor.parameter (id)->getValue();
}

inline void fillSine (juce::AudioBuffer<float>& buffer, double hz, float amplitude, juce::int64 startSample,
                      double rate = 48000.0)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (
                ch, i, amplitude * (float) std::sin (2.0 * M_PI * hz * (double) (startSample + i) / rate + 0.3 * ch));
}

} // namespace zqtest
