/*
 * Turns the processor's parameter list into LV2 port numbers, and converts values between a port's
 * real units and a parameter's normalised 0 to 1 value. The constructor makes one ControlPort for
 * each parameter the processor resolves and counts those before and after the bypass. It then
 * numbers them and collects the ascending parameterPorts list. Afterwards, lookups scan controls
 * linearly. Every lookup treats the enabled port separately: it maps to the bypass parameter, with
 * its sense inverted.
 */
#include "client/lv2/Lv2Layout.h"

#include <algorithm>
#include <cmath>

namespace orvane::lv2
{

Layout::Layout (hw::Processor& processor)
{
    for (const auto& spec : processor.getSpec().params)
    {
        auto* parameter = processor.parameter (spec.id);
        // A spec entry whose id the processor does not resolve gets no port and is not counted.
        if (parameter == nullptr)
            continue;

        ControlPort port;
        port.symbol = spec.id;
        port.name = spec.name;
        port.parameter = parameter;
        const auto& range = parameter->getNormalisableRange();
        port.minimum = range.start;
        port.maximum = range.end;
        // The default is kept in real units, converted from the parameter's normalised default.
        port.defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        port.unit = spec.unit;
        if (spec.kind == hw::ParamKind::choice)
        {
            port.integer = true;
            port.labels = spec.choices;
        }
        port.toggled = spec.kind == hw::ParamKind::toggle;
        // A frequency, or a range the knob spreads unevenly, reads best on a logarithmic scale in a host.
        port.logarithmic =
            spec.kind == hw::ParamKind::number && port.minimum > 0.0f && (spec.unit == "Hz" || spec.skew != 1.0f);
        if (spec.afterBypass)
            ++appended;
        else
            ++leading;
        controls.push_back (port);
    }
    bypass = processor.parameter (hw::bypassId);
    hasKey = processor.getSpec().keySourceParam.isNotEmpty();

    uint32_t before = 0, after = 0;
    for (size_t i = 0; i < controls.size(); ++i)
        controls[i].index = processor.getSpec().params[i].afterBypass ? audioOutPort (1) + 1 + after++ : before++;
    for (const auto& control : controls)
        parameterPorts.push_back (control.index);
    parameterPorts.push_back (enabledPort());
    // Sorting is needed because the enabled port falls between the leading and the appended
    // indices.
    std::sort (parameterPorts.begin(), parameterPorts.end());
    // The entry keeps one bit per port in its change masks.
    jassert (portCount() <= 64);
}

const ControlPort* Layout::controlAt (uint32_t port) const noexcept
{
    for (const auto& control : controls)
        if (control.index == port)
            return &control;
    return nullptr;
}

juce::RangedAudioParameter* Layout::parameterAt (uint32_t port) const noexcept
{
    if (port == enabledPort())
        return bypass;
    const auto* control = controlAt (port);
    return control != nullptr ? control->parameter : nullptr;
}

int Layout::portOf (const juce::AudioProcessorParameter& parameter) const noexcept
{
    for (const auto& control : controls)
        if (control.parameter == &parameter)
            return (int) control.index;
    return &parameter == bypass ? (int) enabledPort() : -1;
}

float Layout::portValue (uint32_t port, float normalised) const noexcept
{
    if (port == enabledPort())
        return normalised >= 0.5f ? 0.0f : 1.0f;
    const auto* control = controlAt (port);
    if (control == nullptr)
        return 0.0f;
    return control->parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

float Layout::normalisedValue (uint32_t port, float value) const noexcept
{
    if (port == enabledPort())
        return value > 0.5f ? 0.0f : 1.0f;
    const auto* found = controlAt (port);
    // Unknown ports and NaN or infinite host values read as 0.
    if (found == nullptr || !std::isfinite (value))
        return 0.0f;
    const auto& control = *found;
    // The host value is clamped to the port's range first, so 30000 on a 20 to 20000 port converts
    // as 20000; the outer clamp keeps the result within 0 to 1.
    return juce::jlimit (0.0f, 1.0f,
                         control.parameter->convertTo0to1 (juce::jlimit (control.minimum, control.maximum, value)));
}

} // namespace orvane::lv2
