#include "client/hw/face/HwFaceControl.h"

#include "client/hw/face/HwImageScaling.h"
#include "client/hw/processor/HwProcessor.h"

#include <cmath>

namespace orvane::hw
{

int roundEven (double x)
{
    if (!std::isfinite (x))
        return 0;
    return static_cast<int> (std::nearbyint (juce::jlimit (-2.0e9, 2.0e9, x)));
}

namespace
{
using Kind = ControlSpec::Kind;

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float degrees)
{
    const auto a = degrees * degToRad;
    return {centre.x + radius * std::sin (a), centre.y - radius * std::cos (a)};
}

float toDb (double linear)
{
    return linear > 0.0 ? juce::jmax (-120.0f, static_cast<float> (20.0 * std::log10 (linear))) : -120.0f;
}

bool isSwitchKind (Kind kind)
{
    return kind == Kind::selector || kind == Kind::lever || kind == Kind::toggle;
}

void fillDisc (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
}
} // namespace

//==============================================================================
FaceControl::FaceControl (Processor& p, FaceHost& h, const LookAndFeel& lf, const ControlSpec& controlSpec,
                          bool showsArt, const ImageLookup& imageLookup)
    : spec (controlSpec)
    , hasArt (showsArt)
    , processor (p)
    , host (h)
    , lookAndFeel (lf)
{
    if (spec.param.isNotEmpty() && !spec.param.startsWith ("view:"))
        parameter = processor.parameter (spec.param);

    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { valueChanged(); });
        attachment->sendInitialUpdate();
    }

    if (imageLookup)
    {
        if (spec.filmstrip.isNotEmpty())
            filmstripImage = imageLookup (spec.filmstrip);
        if (spec.cap.isNotEmpty())
            capImage = imageLookup (spec.cap);
        if (spec.strip.isValid())
            stripImage = imageLookup (spec.strip.image.fromLastOccurrenceOf ("/", false, false));
    }

    if (spec.kind == Kind::vu)
        needlePosition = restPosition();

    const auto interactive = isInteractive();
    setInterceptsMouseClicks (interactive, false);
    if (interactive)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (false);
}

FaceControl::~FaceControl()
{
    // A control that goes away mid-gesture must not leave the host waiting for its end.
    stopTimer();
    releaseGesture (dragGestureOpen);
    releaseGesture (wheelGestureOpen);
}

bool FaceControl::isView() const noexcept
{
    return parameter == nullptr && spec.param.startsWith ("view:");
}

juce::Identifier FaceControl::viewName() const
{
    const auto name = spec.param.fromFirstOccurrenceOf ("view:", false, false);
    return name.isNotEmpty() ? juce::Identifier (name) : juce::Identifier ("view");
}

int FaceControl::viewIndex (const juce::String& paramOrSource) const
{
    const auto name = paramOrSource.fromFirstOccurrenceOf ("view:", false, false);
    if (name.isEmpty())
        return spec.defaultIndex;
    const auto value = processor.getViewProperty (juce::Identifier (name), spec.defaultIndex);
    return roundEven (static_cast<double> (value));
}

int FaceControl::stepDenominator() const
{
    const auto steps = parameter != nullptr ? parameter->getNumSteps() : 2;
    return steps < 3 ? 1 : steps - 1;
}

int FaceControl::stepIndex (float normalised) const
{
    return roundEven (static_cast<double> (normalised) * stepDenominator());
}

int FaceControl::positionsIgnoringSelect() const
{
    if (spec.bitMask > 0 || spec.kind == Kind::toggle)
        return 2;
    if (parameter != nullptr && parameter->isDiscrete())
    {
        const auto steps = parameter->getNumSteps();
        if (steps > 1 && steps < 64)
            return steps;
    }
    return spec.positions < 3 ? 2 : spec.positions;
}

//==============================================================================
int FaceControl::numPositions() const
{
    if (spec.selectValue >= 0.0f)
        return 2;
    return positionsIgnoringSelect();
}

float FaceControl::position() const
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

bool FaceControl::isLit() const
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

void FaceControl::setPosition (float newPosition, bool complete)
{
    const auto p = juce::jlimit (0.0f, 1.0f, std::isfinite (newPosition) ? newPosition : 0.0f);

    if (parameter != nullptr && attachment != nullptr)
    {
        float normalised = spec.invert ? 1.0f - p : p;
        if (spec.bitMask > 0)
        {
            auto k = stepIndex (parameter->getValue());
            k = p >= 0.5f ? (k | spec.bitMask) : (k & ~spec.bitMask);
            const auto denominator = stepDenominator();
            normalised = static_cast<float> (juce::jlimit (0, denominator, k)) / static_cast<float> (denominator);
        }

        const auto value = parameter->convertFrom0to1 (normalised);
        if (complete)
            attachment->setValueAsCompleteGesture (value);
        else
            attachment->setValueAsPartOfGesture (value);
        return;
    }

    if (isView())
    {
        const auto n = numPositions();
        processor.setViewProperty (viewName(), roundEven (static_cast<double> (p) * (n - 1)));
        repaint();
        if (auto* parent = getParentComponent())
            parent->repaint();
        refreshTooltip();
    }
}

void FaceControl::click (bool shift)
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
            if (target.getValue() == normalised)
                return;
            target.beginChangeGesture();
            target.setValueNotifyingHost (normalised);
            target.endChangeGesture();
        };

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
        refreshTooltip();
    }

    repaint();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

//==============================================================================
float FaceControl::legendDegrees (float value) const
{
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

float FaceControl::angleFor (float p) const
{
    const auto degrees = [this, p]
    {
        if (isSwitchKind (spec.kind) && spec.angles.size() > 1)
        {
            const auto count = spec.angles.size();
            return spec.angles[juce::jlimit (0, count - 1, roundEven (static_cast<double> (p) * (count - 1)))];
        }

        if (spec.kind == Kind::lever)
        {
            const auto n = numPositions();
            if (n <= 1)
                return 0.0f;
            const auto index = juce::jlimit (0, n - 1, roundEven (static_cast<double> (p) * (n - 1)));
            return static_cast<float> (index) * 70.0f / static_cast<float> (n - 1) - 35.0f;
        }

        if (spec.kind == Kind::toggle)
            return p >= 0.5f ? 0.0f : 180.0f;

        if (spec.kind == Kind::knob && parameter != nullptr && !spec.scale.empty())
            return legendDegrees (parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, spec.invert ? 1.0f - p : p)));

        if (spec.kind == Kind::knob && parameter == nullptr && spec.unbound && spec.hasAngleDefault)
            return spec.angleDefault;

        return spec.angleMin + (spec.angleMax - spec.angleMin) * p;
    }();

    return degrees * degToRad;
}

float FaceControl::positionForDb (float db) const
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
    return (std::pow (10.0f, db / 20.0f) - 0.1f) / 1.3125f;
}

float FaceControl::restValue() const
{
    if (spec.hasAngleDefault && spec.angleMin != spec.angleMax)
        return (spec.angleDefault - spec.angleMin) / (spec.angleMax - spec.angleMin);
    return positionForDb (0.0f);
}

float FaceControl::restPosition() const
{
    return vuMode() == "gr" ? restValue() : positionForDb (-40.0f);
}

juce::String FaceControl::vuMode() const
{
    if (!spec.source.startsWith ("view:"))
        return spec.source;
    const auto index = viewIndex (spec.source);
    if (index < 0 || index >= spec.modes.size())
        return "gr";
    return spec.modes[index];
}

float FaceControl::vuDeflectionTarget (const UiFeed& feed) const
{
    const auto mode = vuMode();
    const auto* frames = feed.frames;
    const auto count = frames != nullptr ? feed.frameCount : 0;

    if (mode == "gr")
    {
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
        weighted += static_cast<double> (frames[i].samples) * static_cast<double> (meanSquare);
        samples += frames[i].samples;
    }

    if (samples <= 0.0 || mode == "off")
        return positionForDb (-40.0f);

    const auto level = toDb (std::sqrt (juce::jmax (0.0, weighted / samples)));
    auto trim = 0.0f;
    if (mode.startsWith ("out+"))
        trim = juce::jmax (mode.substring (4).getFloatValue() - 4.0f, 0.0f);
    return positionForDb (level - spec.refDbfs - trim);
}

//==============================================================================
void FaceControl::feed (const UiFeed& feed)
{
    if (spec.kind == Kind::vu)
    {
        const auto target = vuDeflectionTarget (feed);
        const auto dt = juce::jlimit (0.0f, 0.25f, std::isfinite (feed.dt) ? feed.dt : 0.0f);
        const auto steps = juce::jmax (static_cast<int> (std::ceil (dt / 0.002f)), 1);
        const auto h = dt / static_cast<float> (steps);

        // A second-order needle: natural frequency 2.1 Hz, damping ratio 0.81.
        auto x = needlePosition;
        auto velocity = needleVelocity;
        for (int i = 0; i < steps; ++i)
        {
            velocity += h * (174.09981f * (target - x) - 21.375397f * velocity);
            x += h * velocity;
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

        // Only a needle that moves on screen costs a repaint.
        const auto frame = meterFrameIndex();
        if (frame >= 0 ? frame != paintedMeterFrame : std::abs (x - paintedNeedle) > 1.0e-4f)
            repaint();
        return;
    }

    if (spec.kind == Kind::lamp)
    {
        const auto isIn = spec.source.startsWith ("in:");
        if ((isIn || spec.source.startsWith ("out:")) && feed.frames != nullptr && feed.frameCount > 0)
        {
            auto peak = 0.0f;
            for (int i = 0; i < feed.frameCount; ++i)
                peak = juce::jmax (peak, isIn ? feed.frames[i].inPeak : feed.frames[i].outPeak);
            levelDb = toDb (peak);
            hasLevel = true;
        }

        // An idle window repaints nothing: a lamp is drawn again only when it goes on or off.
        const auto lit = isLampLit() ? 1 : 0;
        if (lit != fedLampLit)
        {
            fedLampLit = lit;
            repaint();
        }
    }
}

bool FaceControl::isLampLit() const
{
    if (parameter != nullptr)
        return position() >= 0.5f;

    auto* bypass = processor.parameter (bypassId);
    const auto inCircuit = bypass != nullptr && bypass->getValue() < 0.5f;
    const auto grDb = processor.getTaps().lastGrDb.load (std::memory_order_relaxed);
    const auto& source = spec.source;

    if (source == "power")
        return inCircuit;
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
        if (word == "gr")
            return -grDb >= argument.getFloatValue();
        if (word == "in" || word == "out")
            return hasLevel && levelDb >= argument.getFloatValue();
        if (word == "param")
        {
            auto* other = processor.parameter (argument);
            if (other == nullptr)
                return false;
            return (other->isBoolean() || other->isDiscrete()) ? other->getValue() >= 0.5f
                                                               : other->getValue() > 0.0001f;
        }
    }
    return false;
}

//==============================================================================
bool FaceControl::isInteractive() const
{
    const auto clickable = spec.kind == Kind::knob || spec.kind == Kind::selector || spec.kind == Kind::lever ||
                           spec.kind == Kind::toggle || spec.kind == Kind::lamp;
    return clickable && (parameter != nullptr || spec.param.startsWith ("view:"));
}

juce::Point<float> FaceControl::centreInComponent() const
{
    return (spec.centre - spec.artExtent().getTopLeft()) * scale;
}

bool FaceControl::hitTest (int x, int y)
{
    if (spec.kind == Kind::vu || spec.kind == Kind::display)
        return false;
    if (parameter == nullptr && !spec.param.startsWith ("view:"))
        return false;
    if (style != Style::normal)
        return true;
    if (spec.kind != Kind::knob && spec.bounds.getWidth() > 0.0f && spec.bounds.getHeight() > 0.0f)
        return true;

    const auto centre = centreInComponent();
    const auto radius =
        spec.radius > 0.0f ? scale * spec.radius : 0.5f * static_cast<float> (juce::jmin (getWidth(), getHeight()));
    return juce::Point<float> (static_cast<float> (x), static_cast<float> (y)).getDistanceFrom (centre) <=
           1.05f * radius;
}

int FaceControl::segmentAt (float x) const
{
    const auto m = juce::jmax (1, spec.labels.size());
    const auto j = static_cast<int> (static_cast<float> (m) * x / static_cast<float> (juce::jmax (getWidth(), 1)));
    return juce::jlimit (0, m - 1, j);
}

void FaceControl::refreshTooltip()
{
    if (isMouseOverOrDragging())
        setTooltip (host.tooltipFor (spec));
}

void FaceControl::valueChanged()
{
    repaint();
    refreshTooltip();
}

// A wheel turn during a drag joins the drag's host gesture: hosts expect begin and end strictly paired.
void FaceControl::claimGesture (bool& flag)
{
    if (flag || attachment == nullptr)
        return;
    if (!dragGestureOpen && !wheelGestureOpen)
        attachment->beginGesture();
    flag = true;
}

void FaceControl::releaseGesture (bool& flag)
{
    if (!flag)
        return;
    flag = false;
    if (!dragGestureOpen && !wheelGestureOpen && attachment != nullptr)
        attachment->endGesture();
}

void FaceControl::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (parameter != nullptr)
            host.showLearnMenu (spec);
        return;
    }

    if (host.isLearnMode())
    {
        if (parameter != nullptr)
            host.learnClicked (spec);
        return;
    }

    if (spec.kind == Kind::knob && parameter != nullptr)
    {
        // The host hears of the gesture at the first movement, so a click or a double click leaves no empty one.
        dragStartPosition = position();
        dragStartPoint = e.position;
        dragging = true;
        return;
    }

    if (spec.selectValue >= 0.0f)
    {
        click (e.mods.isShiftDown());
        return;
    }

    if (style == Style::key)
    {
        setPosition (position() >= 0.5f ? 0.0f : 1.0f, true);
        return;
    }

    if (style == Style::segments)
    {
        const auto n = positionsIgnoringSelect();
        if (n < 2)
            return;
        const auto j = segmentAt (e.position.x);
        if (j != roundEven (static_cast<double> (position()) * (n - 1)))
            setPosition (static_cast<float> (j) / static_cast<float> (n - 1), true);
        return;
    }

    if (spec.kind == Kind::selector || spec.kind == Kind::lever)
    {
        const auto n = numPositions();
        const auto k = roundEven (static_cast<double> (position()) * (n - 1));
        int next = 0;
        if (n == 2)
            next = 1 - k;
        else
            next = juce::jlimit (0, n - 1, e.position.x < 0.5f * static_cast<float> (getWidth()) ? k - 1 : k + 1);
        if (next != k)
            setPosition (static_cast<float> (next) / static_cast<float> (n - 1), true);
        return;
    }

    if (spec.kind == Kind::toggle || spec.kind == Kind::lamp)
        setPosition (position() >= 0.5f ? 0.0f : 1.0f, true);
}

void FaceControl::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || spec.kind != Kind::knob || attachment == nullptr)
        return;

    const auto travel = juce::jmax (2.0f * scale, 0.25f) * 250.0f;
    auto delta = ((e.position.x - dragStartPoint.x) * 0.25f + (dragStartPoint.y - e.position.y)) / travel;
    const auto fine = e.mods.isShiftDown();
    if (fine)
        delta *= 0.1f;

    auto next = dragStartPosition + delta;
    if (fine)
    {
        // Fine moves accumulate from where the last one left off.
        next = juce::jlimit (0.0f, 1.0f, next);
        dragStartPosition = next;
        dragStartPoint = e.position;
    }

    if (!dragGestureOpen && juce::jlimit (0.0f, 1.0f, next) == position())
        return;
    claimGesture (dragGestureOpen);
    setPosition (next, false);
}

void FaceControl::mouseUp (const juce::MouseEvent&)
{
    releaseGesture (dragGestureOpen);
    dragging = false;
}

void FaceControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || host.isLearnMode() || spec.kind != Kind::knob)
        return;
    if (parameter == nullptr || attachment == nullptr)
        return;

    const auto normalisedDefault = parameter->getDefaultValue();
    setPosition (spec.invert ? 1.0f - normalisedDefault : normalisedDefault, !isGestureOpen());

    // A drag that goes on in this press starts from the default.
    dragStartPosition = position();
    dragStartPoint = e.position;
}

void FaceControl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (spec.kind != Kind::knob || attachment == nullptr || host.isLearnMode())
        return;

    auto d = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (d == 0.0f || !std::isfinite (d))
        return;
    if (wheel.isReversed)
        d = -d;

    claimGesture (wheelGestureOpen);
    setPosition (position() + d * (e.mods.isShiftDown() ? 0.02f : 0.12f), false);
    startTimer (wheelGestureMs);
}

void FaceControl::timerCallback()
{
    stopTimer();
    releaseGesture (wheelGestureOpen);
}

void FaceControl::mouseEnter (const juce::MouseEvent&)
{
    setTooltip (host.tooltipFor (spec));
}

//==============================================================================
bool FaceControl::paintFrame (juce::Graphics& g, int index)
{
    const auto& strip = spec.strip;
    if (!stripImage.isValid() || !strip.isValid())
        return false;

    const auto frame = juce::jlimit (0, strip.count - 1, index);
    const auto frameWidth = strip.horizontal ? stripImage.getWidth() / strip.count : stripImage.getWidth();
    const auto frameHeight = strip.horizontal ? stripImage.getHeight() : stripImage.getHeight() / strip.count;
    if (frameWidth <= 0 || frameHeight <= 0)
        return false;

    // Frames are resampled once per size on screen and kept, so a moving needle costs a blit per refresh.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Point<int> size (juce::roundToInt (static_cast<float> (getWidth()) * pixelScale),
                                 juce::roundToInt (static_cast<float> (getHeight()) * pixelScale));
    if (size.x <= 0 || size.y <= 0)
        return true;
    if (size != frameCacheSize || frameCache.size() != static_cast<size_t> (strip.count))
    {
        frameCache.assign (static_cast<size_t> (strip.count), {});
        frameCacheSize = size;
    }

    auto& scaled = frameCache[static_cast<size_t> (frame)];
    if (!scaled.isValid())
    {
        const auto source =
            stripImage.getClippedImage ({strip.horizontal ? frame * frameWidth : 0,
                                         strip.horizontal ? 0 : frame * frameHeight, frameWidth, frameHeight});
        scaled = smoothlyScaled (source, size.x, size.y);
    }

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (scaled, getLocalBounds().toFloat());
    return true;
}

void FaceControl::paint (juce::Graphics& g)
{
    if (style == Style::segments)
        return paintSegments (g);
    if (style == Style::key)
        return paintKey (g);

    switch (spec.kind)
    {
        case Kind::knob:
        case Kind::selector:
            return paintKnob (g);
        case Kind::lever:
        case Kind::toggle:
            return paintLever (g);
        case Kind::vu:
            return paintMeter (g);
        case Kind::lamp:
            return paintLamp (g);
        case Kind::display:
            return;
    }
}

void FaceControl::paintKnob (juce::Graphics& g)
{
    const auto p = position();
    const auto angle = angleFor (p);
    if (!paintKnobPicture (g, p, angle))
        paintDrawnKnob (g, angle);
}

// The pictures a knob may have, best first: a strip frame, a version-1 film strip, a rotated cap.
bool FaceControl::paintKnobPicture (juce::Graphics& g, float p, float angle)
{
    const auto& strip = spec.strip;
    if (strip.isValid() && stripImage.isValid())
    {
        const auto degrees = angle / degToRad;
        const auto byPosition = spec.kind == Kind::selector || strip.angleFirst == strip.angleLast;
        const auto index = byPosition ? roundEven (static_cast<double> (strip.count - 1) * p)
                                      : roundEven (static_cast<double> (strip.count - 1) *
                                                   (degrees - strip.angleFirst) / (strip.angleLast - strip.angleFirst));
        if (paintFrame (g, index))
            return true;
    }

    if (filmstripImage.isValid())
    {
        const auto w = filmstripImage.getWidth();
        const auto h = filmstripImage.getHeight();
        const auto sideBySide = w > h;
        const auto frames =
            spec.frames >= 1 ? spec.frames : juce::jmax (1, juce::jmax (w, h) / juce::jmax (1, juce::jmin (w, h)));
        const auto frame = juce::jlimit (0, frames - 1, roundEven (static_cast<double> (p) * (frames - 1)));
        const auto fw = sideBySide ? w / frames : w;
        const auto fh = sideBySide ? h : h / frames;
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (filmstripImage, 0, 0, getWidth(), getHeight(), sideBySide ? frame * fw : 0,
                     sideBySide ? 0 : frame * fh, fw, fh);
        return true;
    }

    if (capImage.isValid())
    {
        const auto [centre, r] = knobCircle();
        const auto larger = static_cast<float> (juce::jmax (capImage.getWidth(), capImage.getHeight(), 1));
        g.setOpacity (1.0f);
        g.drawImageTransformed (capImage,
                                juce::AffineTransform::translation (-0.5f * static_cast<float> (capImage.getWidth()),
                                                                    -0.5f * static_cast<float> (capImage.getHeight()))
                                    .rotated (angle)
                                    .scaled (2.0f * r / larger)
                                    .translated (centre));
        return true;
    }
    return false;
}

std::pair<juce::Point<float>, float> FaceControl::knobCircle() const
{
    const auto local = getLocalBounds().toFloat();
    if (spec.radius > 0.0f)
        return {centreInComponent(), spec.radius * scale};
    return {local.getCentre(), 0.5f * juce::jmin (local.getWidth(), local.getHeight())};
}

void FaceControl::paintDrawnKnob (juce::Graphics& g, float angle)
{
    const auto& theme = lookAndFeel.theme;
    const auto [centre, r] = knobCircle();
    const auto tick = [&g, c = centre] (float degrees, float from, float to, float width)
    { g.drawLine (juce::Line<float> (onCircle (c, from, degrees), onCircle (c, to, degrees)), width); };

    // Without the photograph the panel's printed ticks are missing: draw them.
    if (!hasArt)
    {
        if (spec.kind == Kind::selector)
        {
            const auto n = numPositions();
            g.setColour ((onDisplay ? theme.displayInk : theme.panelInk).withAlpha (0.7f));
            for (int i = 0; i < n; ++i)
            {
                const auto degrees = spec.angles.size() == n
                                         ? spec.angles[i]
                                         : spec.angleMin + (spec.angleMax - spec.angleMin) * static_cast<float> (i) /
                                                               static_cast<float> (juce::jmax (1, n - 1));
                tick (degrees, 0.9f * r, r, 2.0f);
            }
        }
        else if (!onDisplay)
        {
            g.setColour (theme.panelInk.withAlpha (0.55f));
            for (int i = 0; i < 11; ++i)
            {
                const auto degrees = spec.angleMin + (spec.angleMax - spec.angleMin) * static_cast<float> (i) / 10.0f;
                tick (degrees, 0.93f * r, 0.99f * r, (i == 0 || i == 5 || i == 10) ? 1.6f : 1.0f);
            }
        }
    }

    if (onDisplay && parameter != nullptr)
    {
        const auto arc = [&g, c = centre, radius = 1.18f * r] (float fromDegrees, float toDegrees)
        {
            juce::Path path;
            path.addCentredArc (c.x, c.y, radius, radius, 0.0f, fromDegrees * degToRad, toDegrees * degToRad, true);
            g.strokePath (path, juce::PathStrokeType (2.0f));
        };
        g.setColour (ink.withAlpha (0.14f));
        arc (spec.angleMin, spec.angleMax);
        g.setColour (theme.accent);
        arc (spec.angleMin, angle / degToRad);
    }

    const auto body = 0.86f * r;
    g.setColour (theme.knobCap.brighter (0.25f));
    fillDisc (g, centre, 2.0f * body);

    const auto inner = juce::Rectangle<float> (1.36f * r, 1.36f * r).withCentre (centre);
    g.setGradientFill (juce::ColourGradient::vertical (theme.knobCap.brighter (0.35f), theme.knobCap, inner));
    g.fillEllipse (inner);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (inner, 1.0f);

    g.setColour (theme.knobPointer);
    g.drawLine (juce::Line<float> (onCircle (centre, 0.25f * body, angle / degToRad),
                                   onCircle (centre, 0.97f * body, angle / degToRad)),
                juce::jmax (0.07f * r, 2.0f));
}

void FaceControl::paintLever (juce::Graphics& g)
{
    const auto p = position();
    if (spec.strip.isValid() && stripImage.isValid())
        if (paintFrame (g, roundEven (static_cast<double> (p) * (numPositions() - 1))))
            return;

    const auto local = getLocalBounds().toFloat();
    const auto hasBounds = spec.bounds.getWidth() > 0.0f && spec.bounds.getHeight() > 0.0f;
    const auto centre = spec.radius > 0.0f && !hasBounds ? centreInComponent() : local.getCentre();
    const auto r = 0.5f * juce::jmin (local.getWidth(), local.getHeight());

    if (!hasArt)
    {
        g.setColour (lookAndFeel.theme.panelInk.withAlpha (0.25f));
        fillDisc (g, centre, 1.2f * r);
    }
    g.setColour (juce::Colour (0xFFC9CCD0));
    fillDisc (g, centre, 0.8f * r);

    const auto tip = onCircle (centre, 0.92f * r, angleFor (p) / degToRad);
    juce::Path lever;
    lever.startNewSubPath (centre);
    lever.lineTo (tip);
    g.setColour (juce::Colour (0xFF2B2C2E));
    g.strokePath (lever, juce::PathStrokeType (0.26f * r, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xFFE9EAEC));
    g.strokePath (lever, juce::PathStrokeType (0.16f * r, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    fillDisc (g, tip, 0.34f * r);
}

int FaceControl::meterFrameIndex() const
{
    const auto& strip = spec.strip;
    if (!strip.isValid() || !stripImage.isValid())
        return -1;
    if (strip.angleFirst == strip.angleLast)
        return 0;
    const auto degrees = meterDegrees (needlePosition);
    const auto index = roundEven (static_cast<double> (degrees - strip.angleFirst) /
                                  (strip.angleLast - strip.angleFirst) * (strip.count - 1));
    return juce::jlimit (0, strip.count - 1, index);
}

void FaceControl::paintMeter (juce::Graphics& g)
{
    paintedNeedle = needlePosition;
    if (const auto index = meterFrameIndex(); index >= 0 && paintFrame (g, index))
    {
        paintedMeterFrame = index;
        paintMeterLogo (g);
        return;
    }

    if (!hasArt)
        paintBareMeterFace (g);
    paintNeedle (g);
}

float FaceControl::meterDegrees (float position) const
{
    return spec.angleMin + (spec.angleMax - spec.angleMin) * position;
}

// The maker's name printed on the meter scale, over the strip frame.
void FaceControl::paintMeterLogo (juce::Graphics& g)
{
    if (!meterFaceLogo.isValid() || meterFaceZone.isEmpty())
        return;
    const auto extent = spec.artExtent().getTopLeft();
    const auto zone =
        juce::Rectangle<float> ((meterFaceZone.getX() - extent.x) * scale, (meterFaceZone.getY() - extent.y) * scale,
                                meterFaceZone.getWidth() * scale, meterFaceZone.getHeight() * scale);
    const auto h = 0.24f * zone.getHeight();
    const auto w = h * static_cast<float> (meterFaceLogo.getWidth()) /
                   static_cast<float> (juce::jmax (1, meterFaceLogo.getHeight()));
    g.setOpacity (0.75f);
    g.drawImage (meterFaceLogo,
                 juce::Rectangle<float> (zone.getCentreX() - 0.5f * w, zone.getBottom() - 1.5f * h, w, h));
    g.setOpacity (1.0f);
}

// A classic VU face for a panel without its photograph.
void FaceControl::paintBareMeterFace (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto pivot = (spec.pivot - spec.artExtent().getTopLeft()) * scale;
    const auto length = spec.needle * scale;
    const auto local = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xFF2A2A2A));
    g.fillRoundedRectangle (local, 4.0f);
    const auto face = local.reduced (0.035f * local.getWidth());
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFFF6E7B8), juce::Colour (0xFFE2C98A), face));
    g.fillRoundedRectangle (face, 3.0f);

    const auto red = juce::Colour (0xFFC0261D);
    g.setFont (theme.font (juce::jmax (0.075f * length, 8.0f), true));
    for (const auto db : {-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3})
    {
        const auto degrees = meterDegrees ((std::pow (10.0f, static_cast<float> (db) / 20.0f) - 0.1f) / 1.3125f);
        g.setColour (db > 0 ? red : juce::Colour (0xFF1A1A1A));
        g.drawLine (
            juce::Line<float> (onCircle (pivot, 0.86f * length, degrees), onCircle (pivot, 0.93f * length, degrees)),
            db == 0 ? 2.0f : 1.2f);
        const auto box = juce::Rectangle<float> (0.2f * length, 0.1f * length)
                             .withCentre (onCircle (pivot, 1.01f * length, degrees));
        g.drawText ((db > 0 ? "+" : "") + juce::String (db), box, juce::Justification::centred, false);
    }

    juce::Path arc;
    arc.addCentredArc (pivot.x, pivot.y, 0.86f * length, 0.86f * length, 0.0f, meterDegrees (0.6857142f) * degToRad,
                       meterDegrees (1.0000286f) * degToRad, true);
    g.setColour (red);
    g.strokePath (arc, juce::PathStrokeType (0.025f * length));

    g.setColour (juce::Colour (0xFF1A1A1A));
    g.setFont (theme.font (juce::jmax (0.11f * length, 9.0f), true));
    g.drawText (
        "VU",
        juce::Rectangle<float> (0.4f * length, 0.16f * length).withCentre (pivot.translated (0.0f, -0.42f * length)),
        juce::Justification::centred, false);

    const auto mode = vuMode();
    const auto captionText = mode == "gr"               ? juce::String ("GAIN REDUCTION")
                             : mode.startsWith ("out+") ? "OUTPUT +" + mode.substring (4)
                             : mode == "in"             ? juce::String ("INPUT")
                                                        : juce::String ("OUTPUT");
    g.setFont (theme.font (juce::jmax (0.06f * length, 7.0f), true));
    g.drawText (captionText,
                juce::Rectangle<float> (length, 0.1f * length).withCentre (pivot.translated (0.0f, -0.27f * length)),
                juce::Justification::centred, false);
}

void FaceControl::paintNeedle (juce::Graphics& g)
{
    const auto pivot = (spec.pivot - spec.artExtent().getTopLeft()) * scale;
    const auto length = spec.needle * scale;
    const auto degrees = meterDegrees (needlePosition);
    const auto needle =
        juce::Line<float> (onCircle (pivot, 0.18f * length, degrees), onCircle (pivot, length, degrees));
    const auto width = juce::jmax (0.008f * length, 1.2f);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.drawLine (needle.getStartX() + 2.0f, needle.getStartY() + 2.0f, needle.getEndX() + 2.0f, needle.getEndY() + 2.0f,
                width);
    g.setColour (juce::Colour (0xFF141414));
    g.drawLine (needle, width);
}

void FaceControl::paintLamp (juce::Graphics& g)
{
    const auto lit = isLampLit();

    if (spec.strip.isValid() && stripImage.isValid() && paintFrame (g, lit ? 1 : 0))
    {
        const auto glows =
            (spec.source.startsWith ("out:") || spec.source.startsWith ("in:")) && !spec.colour.isTransparent();
        if (lit && glows)
        {
            const auto centre = centreInComponent();
            const auto r = juce::jmax (scale * spec.radius, 2.0f);
            g.setGradientFill (juce::ColourGradient (spec.colour.withAlpha (0.85f), centre,
                                                     spec.colour.withAlpha (0.0f), centre.translated (2.2f * r, 0.0f),
                                                     true));
            fillDisc (g, centre, 4.4f * r);
            g.setColour (spec.colour.brighter (0.6f));
            fillDisc (g, centre, 0.9f * r);
        }
        return;
    }

    const auto local = getLocalBounds().toFloat();
    const auto centre = local.getCentre();
    const auto r = 0.5f * juce::jmin (local.getWidth(), local.getHeight());
    if (!hasArt)
    {
        g.setColour (juce::Colour (0xFF3A0D0B));
        fillDisc (g, centre, 1.3f * r);
    }
    if (lit)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFFF5A3C), centre, juce::Colour (0x00FF5A3C),
                                                 centre.translated (r, 0.0f), true));
        g.fillEllipse (local);
        g.setColour (juce::Colour (0xFFFFC2A8));
        fillDisc (g, centre, 0.5f * r);
    }
}

void FaceControl::paintKey (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto b = getLocalBounds().toFloat().reduced (0.5f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFF1E1F23), juce::Colour (0xFF0B0C0D), b));
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (b, 4.0f, 1.0f);

    const auto lit = position() >= 0.5f;
    const juce::Point<float> led (b.getX() + 10.0f, b.getCentreY());
    if (lit)
    {
        g.setColour (theme.accent.withAlpha (0.35f));
        fillDisc (g, led, 10.0f);
        g.setColour (theme.accent);
    }
    else
    {
        g.setColour (juce::Colour (0xFF3A3E44));
    }
    fillDisc (g, led, 5.0f);

    g.setColour (juce::Colour (0xFFD9DDE1).withAlpha (lit ? 0.95f : 0.7f));
    g.setFont (theme.font (8.0f, true).withExtraKerningFactor (0.14f));
    const auto text = juce::Rectangle<float>::leftTopRightBottom (
        b.getX() + 17.0f, b.getY(), juce::jmax (b.getX() + 17.0f, b.getRight() - 5.0f), b.getBottom());
    g.drawText (caption.toUpperCase(), text, juce::Justification::centred, true);
}

void FaceControl::paintSegments (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto m = juce::jmax (1, spec.labels.size());
    const auto b = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xFF0B0C0D));
    g.fillRoundedRectangle (b, 4.0f);

    const auto width = b.getWidth() / static_cast<float> (m);
    const auto selected = roundEven (static_cast<double> (m - 1) * position());
    g.setFont (theme.font (8.4f, true));
    for (int i = 0; i < m; ++i)
    {
        const auto segment =
            juce::Rectangle<float> (b.getX() + width * static_cast<float> (i), b.getY(), width, b.getHeight());
        if (i == selected)
        {
            g.setColour (theme.accent);
            g.fillRoundedRectangle (segment.reduced (1.0f), 3.0f);
            g.setColour (juce::Colour (0xFF111214));
        }
        else
        {
            g.setColour (juce::Colour (0xFFB8BEC5));
        }
        g.drawText (spec.labels[i], segment, juce::Justification::centred, true);
    }
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (b, 4.0f, 1.0f);
}

} // namespace orvane::hw
