#include "client/lv2/Lv2Layout.h"

#include <cmath>

namespace orvane::lv2
{

Layout::Layout (hw::Processor& processor)
{
    for (const auto& spec : processor.getSpec().params)
    {
        auto* parameter = processor.parameter (spec.id);
        if (parameter == nullptr)
            continue;

        ControlPort port;
        port.symbol = spec.id;
        port.name = spec.name;
        port.parameter = parameter;
        const auto& range = parameter->getNormalisableRange();
        port.minimum = range.start;
        port.maximum = range.end;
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
        controls.push_back (port);
    }
    bypass = processor.parameter (hw::bypassId);
}

int Layout::portOf (const juce::AudioProcessorParameter& parameter) const noexcept
{
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].parameter == &parameter)
            return (int) i;
    return &parameter == bypass ? (int) enabledPort() : -1;
}

float Layout::portValue (uint32_t port, float normalised) const noexcept
{
    if (port == enabledPort())
        return normalised >= 0.5f ? 0.0f : 1.0f;
    if (port >= controls.size())
        return 0.0f;
    return controls[port].parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

float Layout::normalisedValue (uint32_t port, float value) const noexcept
{
    if (port == enabledPort())
        return value > 0.5f ? 0.0f : 1.0f;
    if (port >= controls.size() || !std::isfinite (value))
        return 0.0f;
    const auto& control = controls[port];
    return juce::jlimit (0.0f, 1.0f,
                         control.parameter->convertTo0to1 (juce::jlimit (control.minimum, control.maximum, value)));
}

} // namespace orvane::lv2
