/*
 * FaceControlModel binds a ControlSpec to a processor parameter through a ParameterAttachment, to
 * a view property named after "view:", or to nothing. It maps the parameter's normalised value to
 * the control's 0…1 position, handling inversion, bit-mask switches and radio keys that carry a
 * selectValue. The attachment's callback forwards each change to the owner's onParameterChange.
 * Angles come from the printed scale tables, meter targets come from UiFeed frames, and a damped
 * second-order needle is integrated on each feed. A lamp is lit from its parameter or, failing
 * that, from the processor's taps and the bypass parameter.
 */
#include "client/hw/face/HwFaceControlModel.h"

#include "client/hw/face/HwFaceGeometry.h"
#include "client/hw/processor/HwProcessor.h"

#include <cmath>
#include <optional>

namespace orvane::hw
{

namespace
{
using Kind = ControlSpec::Kind;

float toDb (double linear)
{
    // Zero, negative and very small amplitudes all read -120 dB.
    return linear > 0.0 ? juce::jmax (-120.0f, static_cast<float> (20.0 * std::log10 (linear))) : -120.0f;
}

bool isSwitchKind (Kind kind)
{
    return kind == Kind::selector || kind == Kind::lever || kind == Kind::toggle;
}
} // namespace

//==============================================================================
FaceControlModel::FaceControlModel (Processor& p, const ControlSpec& controlSpec, std::function<void()> parameterChange)
    : spec (controlSpec)
    , processor (p)
    , onParameterChange (std::move (parameterChange))
{
    // A "view:" control never binds a parameter, even if one with that id exists.
    if (spec.param.isNotEmpty() && !spec.param.startsWith ("view:"))
        parameter = processor.parameter (spec.param);

    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { parameterChanged(); });
        // The callback runs once right away, so the owner starts from the current value.
        attachment->sendInitialUpdate();
    }

    if (spec.kind == Kind::vu)
        needlePosition = restPosition();
}

void FaceControlModel::parameterChanged()
{
    if (onParameterChange != nullptr)
        onParameterChange();
}

bool FaceControlModel::isView() const noexcept
{
    return parameter == nullptr && spec.param.startsWith ("view:");
}

juce::Identifier FaceControlModel::viewName() const
{
    const auto name = spec.param.fromFirstOccurrenceOf ("view:", false, false);
    // A bare "view:" with no name falls back to the identifier "view".
    return name.isNotEmpty() ? juce::Identifier (name) : juce::Identifier ("view");
}

int FaceControlModel::viewIndex (const juce::String& paramOrSource) const
{
    const auto name = paramOrSource.fromFirstOccurrenceOf ("view:", false, false);
    if (name.isEmpty())
        return spec.defaultIndex;
    const auto value = processor.getViewProperty (juce::Identifier (name), spec.defaultIndex);
    return roundEven (static_cast<double> (value));
}

int FaceControlModel::stepDenominator() const
{
    const auto steps = parameter != nullptr ? parameter->getNumSteps() : 2;
    // Example: a parameter with 5 steps gives 4, so step k sits at k / 4; with fewer than 3 steps,
    // or no parameter, the steps are 0 and 1.
    return steps < 3 ? 1 : steps - 1;
}

int FaceControlModel::stepIndex (float normalised) const
{
    return roundEven (static_cast<double> (normalised) * stepDenominator());
}

int FaceControlModel::positionsIgnoringSelect() const
{
    if (spec.bitMask > 0 || spec.kind == Kind::toggle)
        return 2;
    if (parameter != nullptr && parameter->isDiscrete())
    {
        const auto steps = parameter->getNumSteps();
        // Only discrete parameters with 2 to 63 steps set the count themselves; otherwise the
        // spec's positions count, at least 2.
        if (steps > 1 && steps < 64)
            return steps;
    }
    return spec.positions < 3 ? 2 : spec.positions;
}

//==============================================================================
int FaceControlModel::numPositions() const
{
    if (spec.selectValue >= 0.0f)
        return 2;
    return positionsIgnoringSelect();
}

float FaceControlModel::position() const
{
    if (spec.selectValue >= 0.0f)
        return isLit() ? 1.0f : 0.0f;

    if (spec.bitMask < 1 && parameter != nullptr)
    {
        const auto v = parameter->getValue();
        return spec.invert ? 1.0f - v : v;
    }

    if (spec.bitMask < 1 && isView())
    {
        const auto n = numPositions();
        const auto i = juce::jlimit (0, n - 1, viewIndex (spec.param));
        return static_cast<float> (i) / static_cast<float> (n - 1);
    }

    if (spec.bitMask >= 1 && parameter != nullptr)
        return (stepIndex (parameter->getValue()) & spec.bitMask) != 0 ? 1.0f : 0.0f;

    return 0.0f;
}

bool FaceControlModel::isLit() const
{
    if (spec.selectValue < 0.0f)
        return position() >= 0.5f;

    if (spec.companion.isNotEmpty())
        if (auto* companion = processor.parameter (spec.companion);
            companion != nullptr && companion->getValue() >= 0.5f)
            return true;

    if (parameter != nullptr)
        return std::abs (parameter->getValue() - spec.selectValue) < 0.001f;

    if (isView())
        return viewIndex (spec.param) == roundEven (spec.selectValue);

    return false;
}

bool FaceControlModel::setPosition (float newPosition, bool complete)
{
    const auto p = juce::jlimit (0.0f, 1.0f, std::isfinite (newPosition) ? newPosition : 0.0f);

    if (parameter != nullptr && attachment != nullptr)
    {
        float normalised = spec.invert ? 1.0f - p : p;
        if (spec.bitMask > 0)
        {
            auto k = stepIndex (parameter->getValue());
            // The other bits of the current step are kept. Example: step 5 with mask 2 and p = 1
            // becomes 7, which is 7/7 = 1.0 when the denominator is 7.
            k = p >= 0.5f ? (k | spec.bitMask) : (k & ~spec.bitMask);
            const auto denominator = stepDenominator();
            normalised = static_cast<float> (juce::jlimit (0, denominator, k)) / static_cast<float> (denominator);
        }

        const auto value = parameter->convertFrom0to1 (normalised);
        if (complete)
            attachment->setValueAsCompleteGesture (value);
        else
            attachment->setValueAsPartOfGesture (value);
        // The attachment's callback reports this change, so the caller is told that no extra
        // repaint is needed.
        return false;
    }

    if (isView())
    {
        const auto n = numPositions();
        processor.setViewProperty (viewName(), roundEven (static_cast<double> (p) * (n - 1)));
        return true;
    }
    return false;
}

bool FaceControlModel::click (bool shift)
{
    auto* companion = spec.companion.isNotEmpty() ? processor.parameter (spec.companion) : nullptr;

    if (companion != nullptr && parameter != nullptr)
    {
        // Both parameters move as one undoable step.
        auto& history = processor.getUndoHistory();
        history.checkpoint();
        const UndoHistory::ScopedSuspend suspend (history);

        const auto change = [] (juce::RangedAudioParameter& target, float normalised)
        {
            // A parameter already at its target gets no gesture at all.
            if (target.getValue() == normalised)
                return;
            target.beginChangeGesture();
            target.setValueNotifyingHost (normalised);
            target.endChangeGesture();
        };

        // Shift only turns the companion on and leaves the key's own parameter alone; a plain
        // press selects the value and turns the companion off.
        if (shift)
        {
            change (*companion, 1.0f);
        }
        else
        {
            change (*parameter, juce::jlimit (0.0f, 1.0f, spec.selectValue));
            change (*companion, 0.0f);
        }
    }
    else if (parameter != nullptr && attachment != nullptr)
    {
        attachment->setValueAsCompleteGesture (
            parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, spec.selectValue)));
    }
    else if (isView())
    {
        processor.setViewProperty (viewName(), roundEven (spec.selectValue));
        return true;
    }
    return false;
}

bool FaceControlModel::isInteractive() const
{
    const auto clickable = spec.kind == Kind::knob || spec.kind == Kind::selector || spec.kind == Kind::lever ||
                           spec.kind == Kind::toggle || spec.kind == Kind::lamp;
    return clickable && (parameter != nullptr || spec.param.startsWith ("view:"));
}

bool FaceControlModel::isLampLit() const
{
    // A lamp bound to a parameter simply shows it; the source strings below apply only to unbound
    // lamps.
    if (parameter != nullptr)
        return position() >= 0.5f;

    auto* bypass = processor.parameter (bypassId);
    // Without a bypass parameter the unit counts as out of circuit, so "power" lamps stay dark.
    const auto inCircuit = bypass != nullptr && bypass->getValue() < 0.5f;
    const auto grDb = processor.getTaps().lastGrDb.load (std::memory_order_relaxed);
    const auto& source = spec.source;

    if (source == "power")
        return inCircuit;
    // "gr" lights on more than 0.5 dB of reduction, whether or not the unit is bypassed.
    if (source == "gr")
        return grDb < -0.5f;
    if (source == "above" || source == "below")
    {
        if (!inCircuit)
            return false;
        const auto above = grDb < -0.1f;
        return source == "above" ? above : !above;
    }

    if (source.containsChar (':') && !source.startsWith ("view:"))
    {
        if (!inCircuit)
            return false;
        const auto word = source.upToFirstOccurrenceOf (":", false, false);
        const auto argument = source.fromFirstOccurrenceOf (":", false, false);
        // Example: "gr:3" with grDb at -4 lights, because 4 ≥ 3.
        if (word == "gr")
            return -grDb >= argument.getFloatValue();
        // Input and output thresholds stay dark until feedLevel has seen at least one frame.
        if (word == "in" || word == "out")
            return hasLevel && levelDb >= argument.getFloatValue();
        if (word == "param")
        {
            auto* other = processor.parameter (argument);
            if (other == nullptr)
                return false;
            // A switch-like parameter counts as on from 0.5; a continuous one counts as on at any
            // value above 0.0001.
            return (other->isBoolean() || other->isDiscrete()) ? other->getValue() >= 0.5f
                                                               : other->getValue() > 0.0001f;
        }
    }
    return false;
}

void FaceControlModel::beginGesture()
{
    if (attachment != nullptr)
        attachment->beginGesture();
}

void FaceControlModel::endGesture()
{
    if (attachment != nullptr)
        attachment->endGesture();
}

//==============================================================================
float FaceControlModel::legendDegrees (float value) const
{
    // Linear interpolation over (value, degrees) pairs, held flat past either end; the scan needs
    // the values in ascending order. Example: (0, -135) and (10, 135) give 0 degrees at 5.
    const auto& table = spec.scale;
    if (table.empty())
        return 0.0f;
    if (value <= table.front().first)
        return table.front().second;
    if (value >= table.back().first)
        return table.back().second;

    size_t i = 1;
    while (i < table.size() - 1 && table[i].first < value)
        ++i;
    const auto [v0, a0] = table[i - 1];
    const auto [v1, a1] = table[i];
    return v1 == v0 ? a0 : a0 + (a1 - a0) * (value - v0) / (v1 - v0);
}

namespace
{
/** The value a legend angle stands for, on the first segment of the printed scale that holds it. */
std::optional<float> legendValueAt (const std::vector<std::pair<float, float>>& table, float degrees)
{
    // This is the inverse of legendDegrees, over angle spans that may run in either direction; an
    // angle outside every span yields nothing.
    for (size_t i = 1; i < table.size(); ++i)
    {
        const auto [v0, a0] = table[i - 1];
        const auto [v1, a1] = table[i];
        if (degrees >= juce::jmin (a0, a1) && degrees <= juce::jmax (a0, a1))
            return a1 == a0 ? v0 : v0 + (v1 - v0) * (degrees - a0) / (a1 - a0);
    }
    return std::nullopt;
}
} // namespace

float FaceControlModel::travel() const
{
    const auto p = juce::jlimit (0.0f, 1.0f, position());
    // Knobs with a printed scale drag by angle, so equal mouse travel sweeps equal arc whatever
    // the parameter's normalised curve; every other control uses its position directly.
    if (spec.kind != Kind::knob || parameter == nullptr || spec.scale.size() < 2)
        return p;

    const auto low = angleFor (0.0f), high = angleFor (1.0f);
    // A scale with no angular sweep cannot be inverted, so position is used directly.
    if (std::abs (high - low) < 1.0e-4f)
        return p;
    if (p >= 1.0f)
        return 1.0f;
    // Short of the end: the end of the travel stands for the range's end alone.
    return juce::jlimit (0.0f, 1.0f, (angleFor (p) - low) / (high - low));
}

float FaceControlModel::positionForTravel (float t) const
{
    t = juce::jlimit (0.0f, 1.0f, std::isfinite (t) ? t : 0.0f);
    if (spec.kind != Kind::knob || parameter == nullptr || spec.scale.size() < 2)
        return t;

    const auto low = angleFor (0.0f), high = angleFor (1.0f);
    if (std::abs (high - low) < 1.0e-4f || t >= 1.0f)
        return t;
    if (t <= 0.0f)
        return 0.0f;

    // angleFor returns radians, so the interpolated angle is turned back into the degrees the
    // scale table uses.
    const auto degrees = (low + t * (high - low)) / degToRad;
    const auto value = legendValueAt (spec.scale, degrees);
    // An angle outside every printed segment falls back to using the travel itself as the
    // position.
    if (!value)
        return t;
    const auto& range = parameter->getNormalisableRange();
    // The scale value is clamped into the parameter's range before it is normalised.
    const auto normalised = parameter->convertTo0to1 (juce::jlimit (range.start, range.end, *value));
    // Below the end stop: never the range's end itself, which the end of the travel alone stands for.
    return juce::jmin (spec.invert ? 1.0f - normalised : normalised, std::nextafter (1.0f, 0.0f));
}

float FaceControlModel::angleFor (float p) const
{
    const auto degrees = [this, p]
    {
        if (isSwitchKind (spec.kind) && spec.angles.size() > 1)
        {
            const auto count = spec.angles.size();
            // An explicit angle list picks the nearest entry for the position.
            return spec.angles[juce::jlimit (0, count - 1, roundEven (static_cast<double> (p) * (count - 1)))];
        }

        if (spec.kind == Kind::lever)
        {
            const auto n = numPositions();
            if (n <= 1)
                return 0.0f;
            const auto index = juce::jlimit (0, n - 1, roundEven (static_cast<double> (p) * (n - 1)));
            // Levers without angles spread evenly over -35…35 degrees. Example: 3 positions give
            // -35, 0 and 35.
            return static_cast<float> (index) * 70.0f / static_cast<float> (n - 1) - 35.0f;
        }

        if (spec.kind == Kind::toggle)
            return p >= 0.5f ? 0.0f : 180.0f;

        if (spec.kind == Kind::knob && parameter != nullptr && !spec.scale.empty())
            return legendDegrees (parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, spec.invert ? 1.0f - p : p)));

        if (spec.kind == Kind::knob && parameter == nullptr && spec.unbound && spec.hasAngleDefault)
            return spec.angleDefault;

        // Example: the default range of -135…135 puts p = 0.5 at 0 degrees.
        return spec.angleMin + (spec.angleMax - spec.angleMin) * p;
    }();

    return degrees * degToRad;
}

float FaceControlModel::positionForDb (float db) const
{
    const auto& marks = spec.marks;
    if (marks.size() >= 2 && spec.angleMin != spec.angleMax)
    {
        size_t i = 1;
        while (i < marks.size() - 1 && marks[i].first < db)
            ++i;
        const auto [d0, a0] = marks[i - 1];
        const auto [d1, a1] = marks[i];
        const auto angle = d1 == d0 ? a0 : a0 + (a1 - a0) * (db - d0) / (d1 - d0);
        return (angle - spec.angleMin) / (spec.angleMax - spec.angleMin);
    }
    // Without marks, 0 dB gives (1 − 0.1) / 1.3125 ≈ 0.686 and -40 dB gives about -0.069, which
    // the needle's lower stop in feedNeedle then holds at -0.03.
    return (std::pow (10.0f, db / 20.0f) - 0.1f) / 1.3125f;
}

float FaceControlModel::restValue() const
{
    // Example: a default angle of 0 over -135…135 rests at 0.5.
    if (spec.hasAngleDefault && spec.angleMin != spec.angleMax)
        return (spec.angleDefault - spec.angleMin) / (spec.angleMax - spec.angleMin);
    return positionForDb (0.0f);
}

float FaceControlModel::restPosition() const
{
    // Gain-reduction meters rest at their rest value, and level meters rest at -40 dB.
    return vuMode() == "gr" ? restValue() : positionForDb (-40.0f);
}

juce::String FaceControlModel::vuMode() const
{
    if (!spec.source.startsWith ("view:"))
        return spec.source;
    const auto index = viewIndex (spec.source);
    // A view index outside the list of modes falls back to "gr".
    if (index < 0 || index >= spec.modes.size())
        return "gr";
    return spec.modes[index];
}

float FaceControlModel::vuDeflectionTarget (const UiFeed& feed) const
{
    const auto mode = vuMode();
    const auto* frames = feed.frames;
    const auto count = frames != nullptr ? feed.frameCount : 0;

    if (mode == "gr")
    {
        // The deepest reduction across the frames that are not bypassed wins; with no such frames
        // the needle returns to rest.
        auto lowest = 0.0f;
        auto any = false;
        for (int i = 0; i < count; ++i)
        {
            if (frames[i].bypassed)
                continue;
            lowest = any ? juce::jmin (lowest, frames[i].grDb) : frames[i].grDb;
            any = true;
        }
        if (!any)
            return restValue();
        // A scale printed as positive numbers counts reduction upwards.
        const auto positiveScale = spec.marks.size() >= 2 && spec.marks.front().first >= 0.0f;
        return positionForDb (positiveScale ? -lowest : lowest);
    }

    double weighted = 0.0;
    double samples = 0.0;
    for (int i = 0; i < count; ++i)
    {
        if (frames[i].samples <= 0)
            continue;
        const auto meanSquare = mode == "in" ? frames[i].inMeanSquare : frames[i].outMeanSquare;
        // Mean squares are weighted by sample count. Example: 100 samples at 0.01 plus 300 samples
        // at 0 give 0.0025, an RMS of 0.05, which is about -26 dB.
        weighted += static_cast<double> (frames[i].samples) * static_cast<double> (meanSquare);
        samples += frames[i].samples;
    }

    if (samples <= 0.0 || mode == "off")
        return positionForDb (-40.0f);

    const auto level = toDb (std::sqrt (juce::jmax (0.0, weighted / samples)));
    auto trim = 0.0f;
    if (mode.startsWith ("out+"))
        trim = juce::jmax (mode.substring (4).getFloatValue() - 4.0f, 0.0f);
    // With the default refDbfs of -18, a -18 dBFS signal reads as 0 dB on the scale.
    return positionForDb (level - spec.refDbfs - trim);
}

//==============================================================================
void FaceControlModel::feed (const UiFeed& feed)
{
    if (spec.kind == Kind::vu)
        feedNeedle (feed);
    else if (spec.kind == Kind::lamp)
        feedLevel (feed);
}

void FaceControlModel::feedNeedle (const UiFeed& feed)
{
    const auto target = vuDeflectionTarget (feed);
    const auto dt = juce::jlimit (0.0f, 0.25f, std::isfinite (feed.dt) ? feed.dt : 0.0f);
    // dt is held to 0…0.25 s and integrated in sub-steps of at most 2 ms. Example: a 0.0167 s
    // refresh takes 9 steps of about 1.85 ms.
    const auto steps = juce::jmax (static_cast<int> (std::ceil (dt / 0.002f)), 1);
    const auto h = dt / static_cast<float> (steps);

    // A second-order needle: natural frequency 2.1 Hz, damping ratio 0.81.
    auto x = needlePosition;
    auto velocity = needleVelocity;
    for (int i = 0; i < steps; ++i)
    {
        // The coefficients are ω² = (2π · 2.1)² ≈ 174.1 and 2ζω ≈ 21.38. Velocity is updated
        // first, and position then moves with the new velocity.
        velocity += h * (174.09981f * (target - x) - 21.375397f * velocity);
        x += h * velocity;
        // The needle stops hard at -0.03 and 1.08, and only motion into a stop is cancelled.
        if (x < -0.03f)
        {
            x = -0.03f;
            velocity = juce::jmax (velocity, 0.0f);
        }
        else if (x > 1.08f)
        {
            x = 1.08f;
            velocity = juce::jmin (velocity, 0.0f);
        }
    }
    needlePosition = x;
    needleVelocity = velocity;
}

void FaceControlModel::feedLevel (const UiFeed& feed)
{
    const auto isIn = spec.source.startsWith ("in:");
    // Only "in:" and "out:" lamps take a level, from the highest peak across the frames; an empty
    // feed keeps the last level.
    if ((isIn || spec.source.startsWith ("out:")) && feed.frames != nullptr && feed.frameCount > 0)
    {
        auto peak = 0.0f;
        for (int i = 0; i < feed.frameCount; ++i)
            peak = juce::jmax (peak, isIn ? feed.frames[i].inPeak : feed.frames[i].outPeak);
        levelDb = toDb (peak);
        hasLevel = true;
    }
}

} // namespace orvane::hw
