/*
 * Turns a parameter's real value into display text and reads such text back. Toggles and choices
 * map to words. Numbers are rounded to the spec's decimals, with an optional unit. A spec with two
 * or more dial rows also shows, or shows only, a reading interpolated from that table. parseValue
 * drops everything up to the last middle dot, so it reads the main value of a combined text.
 */
#include "client/hw/processor/HwUnitSpec.h"

#include <cmath>
#include <cstdio>

namespace orvane::hw
{
namespace
{
// This separates the dial reading from the main value, and parseValue splits on it.
const juce::String middleDot{juce::CharPointer_UTF8 ("\xc2\xb7")};

juce::String fixed (double value, int decimals)
{
    char text[64];
    // Negative decimals are treated as 0.
    std::snprintf (text, sizeof (text), "%.*f", juce::jmax (decimals, 0), value);
    return text;
}

double roundTo (double value, int decimals)
{
    const double scale = std::pow (10.0, juce::jmax (decimals, 0));
    const double rounded = std::round (value * scale) / scale;
    // For example, -0.0004 at 2 decimals rounds to -0.0, which compares equal to 0.0 and is
    // replaced by a plain 0.0.
    return rounded == 0.0 ? 0.0 : rounded; // never print -0
}

juce::String withUnit (const juce::String& numberText, const juce::String& unit)
{
    if (unit.isEmpty())
        return numberText;
    // A unit starting with ':' is attached without a space: "4" with ":1" gives "4:1".
    return unit.startsWithChar (':') ? numberText + unit : numberText + " " + unit;
}

double dialReading (const ParamSpec& spec, double x)
{
    const auto& rows = spec.dial;
    const auto n = rows.size();
    // The search picks the first interior row at or above x and otherwise falls back to the last
    // segment, so k is always at least 1. With rows at 0, 10 and 20, x = 5 gives k = 1 and t =
    // 0.5, while x = 25 gives k = 2 and t = 1.5, extrapolating. At least two rows are needed,
    // which formatValue checks.
    size_t k = n - 1;
    for (size_t i = 1; i + 1 < n; ++i)
    {
        if (rows[i].first >= x)
        {
            k = i;
            break;
        }
    }

    const double v0 = rows[k - 1].first, v1 = rows[k].first;
    // Two rows at the same position give t = 0 instead of a division by zero.
    const double t = v1 == v0 ? 0.0 : (x - v0) / (v1 - v0);
    // Log dials interpolate in log10. Readings are clamped to 1e-12 so that zero or negative
    // values never give an infinite logarithm.
    auto reading = [&spec] (double r) { return spec.dialLog ? std::log10 (std::max (r, 1e-12)) : r; };
    const double r0 = reading (rows[k - 1].second), r1 = reading (rows[k].second);
    const double r = r0 + t * (r1 - r0);
    return spec.dialLog ? std::pow (10.0, r) : r;
}

juce::String autoDecimals (double reading)
{
    // The precision falls with magnitude: 12.3 prints "12", and 0.456 prints "0.46".
    const double magnitude = std::abs (reading);
    if (magnitude >= 10.0)
        return fixed (roundTo (reading, 0), 0);
    if (magnitude >= 1.0)
        return fixed (roundTo (reading, 1), 1);
    if (magnitude >= 0.1)
        return fixed (roundTo (reading, 2), 2);
    return fixed (roundTo (reading, 3), 3);
}
} // namespace

juce::String formatValue (const ParamSpec& spec, float realValue)
{
    const double x = realValue;

    if (spec.kind == ParamKind::toggle)
        return x >= 0.5 ? "On" : "Off";

    if (spec.kind == ParamKind::choice)
    {
        if (spec.choices.isEmpty())
            return {};
        const auto rounded = std::round (x);
        // Out-of-range indices are clamped. NaN or a negative value picks the first choice, and
        // 2.6 with three choices rounds to 3, which is held at index 2.
        const int last = spec.choices.size() < 2 ? 0 : spec.choices.size() - 1;
        const int index = std::isnan (rounded) || rounded < 0.0 ? 0 : (int) juce::jmin (rounded, (double) last);
        return spec.choices[index];
    }

    // At or below minValue, the spec's minText replaces the number.
    if (spec.minText.isNotEmpty() && x <= spec.minValue)
        return spec.minText;

    const auto mainText = withUnit (fixed (roundTo (x, spec.decimals), spec.decimals), spec.unit);

    if (spec.dial.size() < 2)
        return mainText;

    const double reading = dialReading (spec, x);

    if (spec.dialOnly)
        return withUnit (fixed (roundTo (reading, spec.decimals), spec.decimals), spec.dialUnit);

    // The combined form reads "reading dialUnit · main value", and parseValue recovers the main
    // value from the last part.
    return autoDecimals (reading) + " " + spec.dialUnit + " " + middleDot + " " + mainText;
}

float parseValue (const ParamSpec& spec, const juce::String& text)
{
    auto valueText = text.contains (middleDot) ? text.fromLastOccurrenceOf (middleDot, false, false) : text;
    valueText = valueText.trim();

    if (spec.kind == ParamKind::choice)
    {
        const int index = spec.choices.indexOf (valueText, true);
        // An exact, case-sensitive choice name is tried first, then the text is read as an index.
        return index >= 0 ? (float) index : (float) valueText.getIntValue();
    }

    if (spec.kind == ParamKind::toggle)
    {
        if (valueText.equalsIgnoreCase ("on"))
            return 1.0f;
        if (valueText.equalsIgnoreCase ("off"))
            return 0.0f;
        // Any other toggle text is read as a number and thresholded at 0.5.
        return valueText.getFloatValue() >= 0.5f ? 1.0f : 0.0f;
    }

    if (spec.minText.isNotEmpty() && valueText == spec.minText)
        return spec.minValue;

    // JUCE's getFloatValue reads the leading number, so a trailing unit such as " dB" is ignored.
    return valueText.getFloatValue();
}

} // namespace orvane::hw
