#pragma once

#include "client/hw/processor/HwProcessor.h"

#include <cstdint>
#include <vector>

namespace orvane::lv2
{

/** One input control port: a host parameter of the unit in its real units. */
struct ControlPort
{
    juce::String symbol, name;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    juce::String unit;
    bool logarithmic = false, integer = false, toggled = false;
    juce::StringArray labels; // an enumeration's values 0, 1, … by name
    juce::RangedAudioParameter* parameter = nullptr;
    uint32_t index = 0; // the port
};

/** The ports of the plug-in, worked out from the processor's parameters: the unit's parameters first, in their
    order, then the host's enabled switch, the latency, MIDI and audio; after those the parameters the unit
    registers after bypass, and the side-chain inputs of a unit with an external key. Ports are only ever added
    at the end, so a saved session's port indices stay. The description and the entry both use it, so the two
    can never disagree on an index. */
struct Layout
{
    explicit Layout (hw::Processor& processor);

    std::vector<ControlPort> controls; // every unit parameter, in the unit's order
    juce::RangedAudioParameter* bypass = nullptr;
    uint32_t leading = 0;  // parameters before the enabled port
    uint32_t appended = 0; // parameters after the audio ports
    bool hasKey = false;   // two side-chain inputs at the end

    uint32_t enabledPort() const noexcept { return leading; }
    uint32_t latencyPort() const noexcept { return enabledPort() + 1; }
    uint32_t midiPort() const noexcept { return enabledPort() + 2; }
    uint32_t audioInPort (int channel) const noexcept { return enabledPort() + 3 + (uint32_t) channel; }
    uint32_t audioOutPort (int channel) const noexcept { return enabledPort() + 5 + (uint32_t) channel; }
    uint32_t sideChainPort (int channel) const noexcept { return enabledPort() + 7 + appended + (uint32_t) channel; }
    uint32_t portCount() const noexcept { return enabledPort() + 7 + appended + (hasKey ? 2u : 0u); }

    /** Every input control port that carries a host parameter (the enabled port among them), ascending. */
    std::vector<uint32_t> parameterPorts;

    /** The control of a port, or nullptr for the enabled port and every other kind. */
    const ControlPort* controlAt (uint32_t port) const noexcept;
    /** The host parameter of a port (the bypass parameter's is the enabled port), or nullptr. */
    juce::RangedAudioParameter* parameterAt (uint32_t port) const noexcept;

    /** The port of a host parameter (the bypass parameter's is the enabled port), or -1. */
    int portOf (const juce::AudioProcessorParameter& parameter) const noexcept;

    /** A parameter's normalised value as its port shows it, and back. The enabled port is the bypass inverted. */
    float portValue (uint32_t port, float normalised) const noexcept;
    float normalisedValue (uint32_t port, float portValue) const noexcept;
};

} // namespace orvane::lv2
