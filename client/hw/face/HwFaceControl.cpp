/*
 * Each FaceControl is the on-screen component for one control of the face. It reads and writes its
 * value through its FaceControlModel and draws through its FaceControlPainter. It turns mouse
 * presses, drags, double clicks and wheel turns into model positions. Two flags, one for dragging
 * and one for the wheel, make sure that one host begin and one host end surround any overlap of
 * the two, and a timer closes a wheel gesture after a pause. feed, called on each editor refresh,
 * moves meters and lamps and repaints only what changed on screen.
 */
#include "client/hw/face/HwFaceControl.h"

#include "client/hw/face/HwFaceGeometry.h"

#include <cmath>

namespace orvane::hw
{

namespace
{
using Kind = ControlSpec::Kind;
} // namespace

//==============================================================================
FaceControl::FaceControl (Processor& processor, FaceHost& h, const LookAndFeel& lf, const ControlSpec& controlSpec,
                          bool showsArt, const ImageLookup& imageLookup)
    : spec (controlSpec)
    , hasArt (showsArt)
    , host (h)
    , model (processor, spec, [this] { valueChanged(); })
    , painter (lf, spec, imageLookup)
{
    // A control that is not interactive lets clicks fall through to whatever lies behind it on the
    // face.
    const auto interactive = isInteractive();
    setInterceptsMouseClicks (interactive, false);
    if (interactive)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Hover alone never repaints; only value changes and feeds do.
    setRepaintsOnMouseActivity (false);
}

FaceControl::~FaceControl()
{
    // A control that goes away mid-gesture must not leave the host waiting for its end.
    stopTimer();
    // The host's end is sent only when the last of the two open flags clears, so at most one end
    // goes out here.
    releaseGesture (dragGestureOpen);
    releaseGesture (wheelGestureOpen);
}

//==============================================================================
void FaceControl::setPosition (float newPosition, bool complete)
{
    // The model returns true only for a view-property write: a parameter write reaches
    // valueChanged through the attachment's callback instead.
    if (model.setPosition (newPosition, complete))
    {
        repaintWithParent();
        refreshTooltip();
    }
}

void FaceControl::click (bool shift)
{
    if (model.click (shift))
        refreshTooltip();
    // The repaint happens even for a parameter write, because a radio key's press changes which of
    // its sibling keys is lit.
    repaintWithParent();
}

// A view property has no listener, and a radio key lights its siblings: the face around shows the change too.
void FaceControl::repaintWithParent()
{
    repaint();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void FaceControl::feed (const UiFeed& feed)
{
    model.feed (feed);

    // Only a needle that moves on screen costs a repaint.
    if (spec.kind == Kind::vu)
    {
        if (painter.needleMovedOnScreen (*this))
            repaint();
        return;
    }

    // An idle window repaints nothing: a lamp is drawn again only when it goes on or off.
    if (spec.kind == Kind::lamp)
    {
        // fedLampLit starts at -1, so the first feed always repaints the lamp once.
        const auto lit = isLampLit() ? 1 : 0;
        if (lit != fedLampLit)
        {
            fedLampLit = lit;
            repaint();
        }
    }
}

//==============================================================================
juce::Point<float> FaceControl::centreInComponent() const
{
    // Example: centre (120, 80) on the art, extent top-left (100, 60) and scale 0.5 give (10, 10)
    // in the component.
    return (spec.centre - spec.artExtent().getTopLeft()) * scale;
}

bool FaceControl::hitTest (int x, int y)
{
    if (spec.kind == Kind::vu || spec.kind == Kind::display)
        return false;
    // An unbound control that is not a view control takes no clicks at all.
    if (getParameter() == nullptr && !spec.param.startsWith ("view:"))
        return false;
    if (style != Style::normal)
        return true;
    if (spec.kind != Kind::knob && spec.bounds.getWidth() > 0.0f && spec.bounds.getHeight() > 0.0f)
        return true;

    const auto centre = centreInComponent();
    // A knob answers only inside its round face plus a 5 % margin. Example: radius 40 art pixels
    // at scale 0.5 is 20 pixels, so a hit must land within 21 pixels of the centre.
    const auto radius =
        spec.radius > 0.0f ? scale * spec.radius : 0.5f * static_cast<float> (juce::jmin (getWidth(), getHeight()));
    return juce::Point<float> (static_cast<float> (x), static_cast<float> (y)).getDistanceFrom (centre) <=
           1.05f * radius;
}

int FaceControl::segmentAt (float x) const
{
    const auto m = juce::jmax (1, spec.labels.size());
    // The width is split into one equal band per label. Example: width 120 with 3 labels and x =
    // 70 gives 3 · 70 / 120 = 1.75, which is band 1; the clamp maps the right edge and beyond to
    // the last band.
    const auto j = static_cast<int> (static_cast<float> (m) * x / static_cast<float> (juce::jmax (getWidth(), 1)));
    return juce::jlimit (0, m - 1, j);
}

void FaceControl::refreshTooltip()
{
    // While the pointer is elsewhere, mouseEnter sets a fresh tooltip when it arrives.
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
    // An unbound control opens nothing, and the host's begin goes out only when neither the drag
    // nor the wheel already holds a gesture.
    if (flag || getParameter() == nullptr)
        return;
    if (!dragGestureOpen && !wheelGestureOpen)
        model.beginGesture();
    flag = true;
}

void FaceControl::releaseGesture (bool& flag)
{
    if (!flag)
        return;
    flag = false;
    if (!dragGestureOpen && !wheelGestureOpen)
        model.endGesture();
}

//==============================================================================
void FaceControl::mouseDown (const juce::MouseEvent& e)
{
    auto* parameter = getParameter();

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
        dragStartTravel = model.travel();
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
        // The clicked segment is written only when it differs from the current one, so clicking
        // the lit segment sends nothing. Example: with 3 positions, segment 2 writes 1.0.
        const auto n = model.positionsIgnoringSelect();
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
        // With two positions a click flips. With more, clicking the left half steps down and the
        // right half steps up, and the clamp makes a click past an end do nothing. Example: 4
        // positions at 1/3 give k = 1, and a right-half click writes 2/3.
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
    if (!dragging || spec.kind != Kind::knob || getParameter() == nullptr)
        return;

    // A full sweep is a fixed distance in the editor's own pixels, so it scales with the window; Shift is fine.
    auto delta = ((e.position.x - dragStartPoint.x) * 0.25f + (dragStartPoint.y - e.position.y)) / fullSweepPixels;
    const auto fine = e.mods.isShiftDown();
    if (fine)
        delta *= fineFactor;

    auto nextTravel = juce::jlimit (0.0f, 1.0f, dragStartTravel + delta);
    if (fine)
    {
        // Fine moves accumulate from where the last one left off.
        dragStartTravel = nextTravel;
        dragStartPoint = e.position;
    }
    const auto next = model.positionForTravel (nextTravel);

    // No host gesture opens until the knob would actually move, so jitter against an end stop
    // sends nothing.
    if (!dragGestureOpen && juce::jlimit (0.0f, 1.0f, next) == position())
        return;
    claimGesture (dragGestureOpen);
    setPosition (next, false);
}

void FaceControl::mouseUp (const juce::MouseEvent&)
{
    // Only the drag's gesture closes here; the wheel's gesture stays open until its timer fires.
    releaseGesture (dragGestureOpen);
    dragging = false;
}

void FaceControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || host.isLearnMode() || spec.kind != Kind::knob)
        return;
    auto* parameter = getParameter();
    if (parameter == nullptr)
        return;

    const auto normalisedDefault = parameter->getDefaultValue();
    // The reset joins a gesture that is already open rather than sending a separate complete one.
    setPosition (spec.invert ? 1.0f - normalisedDefault : normalisedDefault, !isGestureOpen());

    // A drag that goes on in this press starts from the default.
    dragStartTravel = model.travel();
    dragStartPoint = e.position;
}

void FaceControl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (spec.kind != Kind::knob || getParameter() == nullptr || host.isLearnMode())
        return;

    // The larger axis wins, with horizontal movement counted in the opposite sign; an inverted
    // scroll direction is flipped back next.
    auto d = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (d == 0.0f || !std::isfinite (d))
        return;
    if (wheel.isReversed)
        d = -d;

    claimGesture (wheelGestureOpen);
    // Each unit of wheel delta moves 0.12 of the travel, or 0.02 with Shift. Example: deltaY 0.5
    // moves 0.06.
    setPosition (model.positionForTravel (model.travel() + d * (e.mods.isShiftDown() ? 0.02f : 0.12f)), false);
    // Each turn restarts the timer, so the wheel's gesture ends 650 ms after the last turn.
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
void FaceControl::paint (juce::Graphics& g)
{
    painter.paint (g, *this);
}

} // namespace orvane::hw
