/*
 * Paints each face control from its model's state, choosing per control among a resampled strip
 * frame, an older film strip, a rotated cap picture, or shapes drawn from the theme when no
 * picture fits. The constructor loads the pictures once through the lookup, and paint routes by
 * the control's style first, then by its spec's kind. Knobs, levers and lamps turn the model's
 * position or lit state into a strip frame index, and meters turn the needle position into one.
 * paintFrame keeps a per-frame cache of scaled images that is rebuilt whenever the on-screen pixel
 * size or the strip's frame count changes.
 */
#include "client/hw/face/HwFaceControlPainter.h"

#include "client/hw/face/HwFaceControl.h"
#include "client/hw/face/HwFaceGeometry.h"
#include "client/hw/face/HwImageScaling.h"

#include <cmath>

namespace orvane::hw
{

namespace
{
using Kind = ControlSpec::Kind;

// Takes a diameter, not a radius, so callers pass twice the radius they have in mind.
void fillDisc (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
}

// Maps a 0…1 meter position linearly onto the spec's angle range in degrees; with angleMin -45 and
// angleMax 45, position 0.5 gives 0.
float meterDegrees (const ControlSpec& spec, float position)
{
    return spec.angleMin + (spec.angleMax - spec.angleMin) * position;
}
} // namespace

//==============================================================================
FaceControlPainter::FaceControlPainter (const LookAndFeel& lf, const ControlSpec& spec, const ImageLookup& imageLookup)
    : lookAndFeel (lf)
{
    // Without a lookup all three images stay invalid, and every paint path falls back to drawn
    // shapes.
    if (imageLookup)
    {
        if (spec.filmstrip.isNotEmpty())
            filmstripImage = imageLookup (spec.filmstrip);
        if (spec.cap.isNotEmpty())
            capImage = imageLookup (spec.cap);
        // The strip is looked up by the part of its path after the last slash, so
        // "faces/strip.png" asks for "strip.png".
        if (spec.strip.isValid())
            stripImage = imageLookup (spec.strip.image.fromLastOccurrenceOf ("/", false, false));
    }
}

bool FaceControlPainter::paintFrame (juce::Graphics& g, const FaceControl& control, int index)
{
    const auto& strip = control.spec.strip;
    if (!stripImage.isValid() || !strip.isValid())
        return false;

    // Out-of-range indices are clamped to the first or last frame, so callers may pass an
    // unclamped rounded value.
    const auto frame = juce::jlimit (0, strip.count - 1, index);
    // Integer division: a horizontal strip 1000 pixels wide with 10 frames gives frames 100 pixels
    // wide, and any leftover pixels on the right are never used.
    const auto frameWidth = strip.horizontal ? stripImage.getWidth() / strip.count : stripImage.getWidth();
    const auto frameHeight = strip.horizontal ? stripImage.getHeight() : stripImage.getHeight() / strip.count;
    if (frameWidth <= 0 || frameHeight <= 0)
        return false;

    // Frames are resampled once per size on screen and kept, so a moving needle costs a blit per refresh.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The cache is keyed on device pixels, not logical pixels, so moving the window to a display
    // with another scale factor rebuilds it.
    const juce::Point<int> size (juce::roundToInt (static_cast<float> (control.getWidth()) * pixelScale),
                                 juce::roundToInt (static_cast<float> (control.getHeight()) * pixelScale));
    // A zero-sized component draws nothing but still reports the frame as painted, so callers do
    // not fall back to drawn shapes.
    if (size.x <= 0 || size.y <= 0)
        return true;
    // A change of size or frame count throws away every cached frame; each one is then rescaled
    // lazily the first time it is shown.
    if (size != frameCacheSize || frameCache.size() != static_cast<size_t> (strip.count))
    {
        frameCache.assign (static_cast<size_t> (strip.count), {});
        frameCacheSize = size;
    }

    auto& scaled = frameCache[static_cast<size_t> (frame)];
    // An invalid entry means the frame has not been scaled for this size yet.
    if (!scaled.isValid())
    {
        const auto source =
            stripImage.getClippedImage ({strip.horizontal ? frame * frameWidth : 0,
                                         strip.horizontal ? 0 : frame * frameHeight, frameWidth, frameHeight});
        scaled = smoothlyScaled (source, size.x, size.y);
    }

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The scaled image already matches the device size, so this draw is close to a one-to-one
    // copy.
    g.drawImage (scaled, control.getLocalBounds().toFloat());
    return true;
}

void FaceControlPainter::paint (juce::Graphics& g, const FaceControl& control)
{
    // Style wins over kind: a control styled as keys or segments is drawn that way whatever its
    // kind.
    if (control.style == FaceControl::Style::segments)
        return paintSegments (g, control);
    if (control.style == FaceControl::Style::key)
        return paintKey (g, control);

    switch (control.spec.kind)
    {
        case Kind::knob:
        case Kind::selector:
            return paintKnob (g, control);
        case Kind::lever:
        case Kind::toggle:
            return paintLever (g, control);
        case Kind::vu:
            return paintMeter (g, control);
        case Kind::lamp:
            return paintLamp (g, control);
        // Display controls draw nothing here.
        case Kind::display:
            return;
    }
}

//==============================================================================
void FaceControlPainter::paintKnob (juce::Graphics& g, const FaceControl& control)
{
    const auto p = control.getModel().position();
    const auto angle = control.getModel().angleFor (p);
    // The drawn knob is only the last resort, used when no picture could be painted.
    if (!paintKnobPicture (g, control, p, angle))
        paintDrawnKnob (g, control, angle);
}

// The pictures a knob may have, best first: a strip frame, a version-1 film strip, a rotated cap.
bool FaceControlPainter::paintKnobPicture (juce::Graphics& g, const FaceControl& control, float p, float angle)
{
    const auto& spec = control.spec;
    const auto& strip = spec.strip;
    // A strip whose frame fails to paint, for example because frames would be zero pixels wide,
    // falls through to the film strip and the cap.
    if (strip.isValid() && stripImage.isValid())
    {
        const auto degrees = angle / degToRad;
        // Selectors and strips whose first and last angles are equal pick frames by position; the
        // equal-angle case would otherwise divide by zero.
        const auto byPosition = spec.kind == Kind::selector || strip.angleFirst == strip.angleLast;
        // By angle, a 61-frame strip spanning -150 to 150 degrees with the knob at 0 degrees gives
        // 60 × 150 / 300 = frame 30.
        const auto index = byPosition ? roundEven (static_cast<double> (strip.count - 1) * p)
                                      : roundEven (static_cast<double> (strip.count - 1) *
                                                   (degrees - strip.angleFirst) / (strip.angleLast - strip.angleFirst));
        if (paintFrame (g, control, index))
            return true;
    }

    if (filmstripImage.isValid())
    {
        const auto w = filmstripImage.getWidth();
        const auto h = filmstripImage.getHeight();
        const auto sideBySide = w > h;
        // Without a frame count in the spec, the count is the long side over the short side, so a
        // 64 × 4096 strip gives 64 frames; the jmax calls keep it at least 1 and avoid dividing by
        // zero.
        const auto frames =
            spec.frames >= 1 ? spec.frames : juce::jmax (1, juce::jmax (w, h) / juce::jmax (1, juce::jmin (w, h)));
        const auto frame = juce::jlimit (0, frames - 1, roundEven (static_cast<double> (p) * (frames - 1)));
        // A strip wider than tall holds its frames side by side, otherwise stacked top to bottom.
        const auto fw = sideBySide ? w / frames : w;
        const auto fh = sideBySide ? h : h / frames;
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (filmstripImage, 0, 0, control.getWidth(), control.getHeight(), sideBySide ? frame * fw : 0,
                     sideBySide ? 0 : frame * fh, fw, fh);
        return true;
    }

    if (capImage.isValid())
    {
        const auto [centre, r] = knobCircle (control);
        const auto larger = static_cast<float> (juce::jmax (capImage.getWidth(), capImage.getHeight(), 1));
        g.setOpacity (1.0f);
        // Moves the cap's centre to the origin, rotates it by the knob angle in radians, scales
        // its longer side to the circle's diameter, then moves it onto the knob centre.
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

std::pair<juce::Point<float>, float> FaceControlPainter::knobCircle (const FaceControl& control) const
{
    const auto local = control.getLocalBounds().toFloat();
    // A spec radius is in spec units, so it is multiplied by the control's scale; without one the
    // knob fills the largest circle inscribed in the bounds.
    if (control.spec.radius > 0.0f)
        return {control.centreInComponent(), control.spec.radius * control.scale};
    return {local.getCentre(), 0.5f * juce::jmin (local.getWidth(), local.getHeight())};
}

void FaceControlPainter::paintDrawnKnob (juce::Graphics& g, const FaceControl& control, float angle)
{
    const auto& spec = control.spec;
    const auto& theme = lookAndFeel.theme;
    const auto [centre, r] = knobCircle (control);
    // Draws a radial stroke from radius from to radius to at the given angle in degrees.
    const auto tick = [&g, c = centre] (float degrees, float from, float to, float width)
    { g.drawLine (juce::Line<float> (onCircle (c, from, degrees), onCircle (c, to, degrees)), width); };

    // Without the photograph the panel's printed ticks are missing: draw them.
    if (!control.hasArt)
    {
        if (spec.kind == Kind::selector)
        {
            const auto n = control.getModel().numPositions();
            g.setColour ((control.onDisplay ? theme.displayInk : theme.panelInk).withAlpha (0.7f));
            for (int i = 0; i < n; ++i)
            {
                // Uses the spec's own angle list only when it has exactly one entry per position;
                // otherwise ticks are spread evenly, and jmax keeps a one-position selector from
                // dividing by zero.
                const auto degrees = spec.angles.size() == n
                                         ? spec.angles[i]
                                         : spec.angleMin + (spec.angleMax - spec.angleMin) * static_cast<float> (i) /
                                                               static_cast<float> (juce::jmax (1, n - 1));
                tick (degrees, 0.9f * r, r, 2.0f);
            }
        }
        else if (!control.onDisplay)
        {
            g.setColour (theme.panelInk.withAlpha (0.55f));
            // Eleven ticks mark tenths of the travel, with the two ends and the middle drawn
            // heavier.
            for (int i = 0; i < 11; ++i)
            {
                const auto degrees = spec.angleMin + (spec.angleMax - spec.angleMin) * static_cast<float> (i) / 10.0f;
                tick (degrees, 0.93f * r, 0.99f * r, (i == 0 || i == 5 || i == 10) ? 1.6f : 1.0f);
            }
        }
    }

    // On the display unit a knob bound to a parameter shows a faint track over its whole range,
    // then an accent arc from the start of the range up to the current angle, just outside the
    // knob at 1.18 radii.
    if (control.onDisplay && control.getModel().getParameter() != nullptr)
    {
        const auto arc = [&g, c = centre, radius = 1.18f * r] (float fromDegrees, float toDegrees)
        {
            juce::Path path;
            path.addCentredArc (c.x, c.y, radius, radius, 0.0f, fromDegrees * degToRad, toDegrees * degToRad, true);
            g.strokePath (path, juce::PathStrokeType (2.0f));
        };
        g.setColour (control.ink.withAlpha (0.14f));
        arc (spec.angleMin, spec.angleMax);
        g.setColour (theme.accent);
        // The model's angle is in radians; dividing by degToRad turns it into the degrees the arc
        // helper expects.
        arc (spec.angleMin, angle / degToRad);
    }

    // The cap is built in layers: a flat outer disc, a smaller gradient disc with a dark rim, then
    // the pointer, which runs from a quarter of the way out to almost the edge.
    const auto body = 0.86f * r;
    g.setColour (theme.knobCap.brighter (0.25f));
    fillDisc (g, centre, 2.0f * body);

    const auto inner = juce::Rectangle<float> (1.36f * r, 1.36f * r).withCentre (centre);
    g.setGradientFill (juce::ColourGradient::vertical (theme.knobCap.brighter (0.35f), theme.knobCap, inner));
    g.fillEllipse (inner);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (inner, 1.0f);

    g.setColour (theme.knobPointer);
    // The pointer width is 7% of the radius but never below 2 pixels, so it stays visible on small
    // knobs.
    g.drawLine (juce::Line<float> (onCircle (centre, 0.25f * body, angle / degToRad),
                                   onCircle (centre, 0.97f * body, angle / degToRad)),
                juce::jmax (0.07f * r, 2.0f));
}

//==============================================================================
void FaceControlPainter::paintLever (juce::Graphics& g, const FaceControl& control)
{
    const auto& spec = control.spec;
    const auto& model = control.getModel();
    const auto p = model.position();
    // Lever frames are chosen by position over the parameter's steps; a two-position toggle at
    // position 1 shows frame 1.
    if (spec.strip.isValid() && stripImage.isValid())
        if (paintFrame (g, control, roundEven (static_cast<double> (p) * (model.numPositions() - 1))))
            return;

    const auto local = control.getLocalBounds().toFloat();
    const auto hasBounds = spec.bounds.getWidth() > 0.0f && spec.bounds.getHeight() > 0.0f;
    // The spec's centre is used only when the spec has a radius and no bounds; otherwise the lever
    // pivots at the middle of the component.
    const auto centre = spec.radius > 0.0f && !hasBounds ? control.centreInComponent() : local.getCentre();
    const auto r = 0.5f * juce::jmin (local.getWidth(), local.getHeight());

    if (!control.hasArt)
    {
        g.setColour (lookAndFeel.theme.panelInk.withAlpha (0.25f));
        fillDisc (g, centre, 1.2f * r);
    }
    g.setColour (juce::Colour (0xFFC9CCD0));
    fillDisc (g, centre, 0.8f * r);

    const auto tip = onCircle (centre, 0.92f * r, model.angleFor (p) / degToRad);
    juce::Path lever;
    lever.startNewSubPath (centre);
    lever.lineTo (tip);
    g.setColour (juce::Colour (0xFF2B2C2E));
    // The lever is stroked twice, wide and dark, then narrower and light, which leaves a dark
    // outline around the light shaft before the ball is drawn on the tip.
    g.strokePath (lever, juce::PathStrokeType (0.26f * r, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xFFE9EAEC));
    g.strokePath (lever, juce::PathStrokeType (0.16f * r, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    fillDisc (g, tip, 0.34f * r);
}

//==============================================================================
int FaceControlPainter::meterFrameIndex (const FaceControl& control) const
{
    const auto& strip = control.spec.strip;
    // Returns -1 when there is no usable strip, which tells paintMeter and needleMovedOnScreen to
    // use the drawn needle.
    if (!strip.isValid() || !stripImage.isValid())
        return -1;
    // A strip whose first and last angles are equal only ever shows frame 0.
    if (strip.angleFirst == strip.angleLast)
        return 0;
    const auto degrees = meterDegrees (control.spec, control.getModel().getNeedlePosition());
    // The needle's angle is placed within the strip's angle span and scaled to the frame count,
    // then clamped, so a needle past either end of the strip shows the end frame.
    const auto index = roundEven (static_cast<double> (degrees - strip.angleFirst) /
                                  (strip.angleLast - strip.angleFirst) * (strip.count - 1));
    return juce::jlimit (0, strip.count - 1, index);
}

bool FaceControlPainter::needleMovedOnScreen (const FaceControl& control) const
{
    const auto frame = meterFrameIndex (control);
    // With a strip, only a change of frame counts as movement; without one, any change in needle
    // position larger than 1e-4 counts.
    return frame >= 0 ? frame != paintedMeterFrame
                      : std::abs (control.getModel().getNeedlePosition() - paintedNeedle) > 1.0e-4f;
}

void FaceControlPainter::paintMeter (juce::Graphics& g, const FaceControl& control)
{
    // The needle is recorded before painting, so needleMovedOnScreen compares against this paint
    // even when the strip path is taken.
    paintedNeedle = control.getModel().getNeedlePosition();
    if (const auto index = meterFrameIndex (control); index >= 0 && paintFrame (g, control, index))
    {
        // Only the strip path records the painted frame; the drawn path leaves it unchanged.
        paintedMeterFrame = index;
        paintMeterLogo (g, control);
        return;
    }

    if (!control.hasArt)
        paintBareMeterFace (g, control);
    paintNeedle (g, control);
}

// The maker's name printed on the meter scale, over the strip frame.
void FaceControlPainter::paintMeterLogo (juce::Graphics& g, const FaceControl& control)
{
    const auto& logo = control.meterFaceLogo;
    const auto& faceZone = control.meterFaceZone;
    const auto scale = control.scale;
    if (!logo.isValid() || faceZone.isEmpty())
        return;
    // The face zone is in spec coordinates, so it is shifted by the art extent's top-left corner
    // and scaled into component pixels.
    const auto extent = control.spec.artExtent().getTopLeft();
    const auto zone =
        juce::Rectangle<float> ((faceZone.getX() - extent.x) * scale, (faceZone.getY() - extent.y) * scale,
                                faceZone.getWidth() * scale, faceZone.getHeight() * scale);
    // The logo is 24% of the zone's height, keeps its aspect ratio, is centred across the zone,
    // and its bottom edge sits half a logo height above the zone's bottom.
    const auto h = 0.24f * zone.getHeight();
    const auto w = h * static_cast<float> (logo.getWidth()) / static_cast<float> (juce::jmax (1, logo.getHeight()));
    g.setOpacity (0.75f);
    g.drawImage (logo, juce::Rectangle<float> (zone.getCentreX() - 0.5f * w, zone.getBottom() - 1.5f * h, w, h));
    // Restores full opacity so later drawing in this context is not dimmed.
    g.setOpacity (1.0f);
}

// A classic VU face for a panel without its photograph.
void FaceControlPainter::paintBareMeterFace (juce::Graphics& g, const FaceControl& control)
{
    const auto& spec = control.spec;
    const auto& theme = lookAndFeel.theme;
    // The pivot and needle length are in spec units, converted the same way as in paintNeedle so
    // the scale lines up with the needle.
    const auto pivot = (spec.pivot - spec.artExtent().getTopLeft()) * control.scale;
    const auto length = spec.needle * control.scale;
    const auto local = control.getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xFF2A2A2A));
    g.fillRoundedRectangle (local, 4.0f);
    const auto face = local.reduced (0.035f * local.getWidth());
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFFF6E7B8), juce::Colour (0xFFE2C98A), face));
    g.fillRoundedRectangle (face, 3.0f);

    const auto red = juce::Colour (0xFFC0261D);
    g.setFont (theme.font (juce::jmax (0.075f * length, 8.0f), true));
    for (const auto db : {-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3})
    {
        // Turns each dB mark into an amplitude ratio, then into a position where -20 dB is 0 and
        // +3 dB is about 1: 0 dB gives (1 - 0.1) / 1.3125 = 0.6857.
        const auto degrees = meterDegrees (spec, (std::pow (10.0f, static_cast<float> (db) / 20.0f) - 0.1f) / 1.3125f);
        // Marks above 0 dB are red, and the 0 dB tick is drawn heavier.
        g.setColour (db > 0 ? red : juce::Colour (0xFF1A1A1A));
        g.drawLine (
            juce::Line<float> (onCircle (pivot, 0.86f * length, degrees), onCircle (pivot, 0.93f * length, degrees)),
            db == 0 ? 2.0f : 1.2f);
        const auto box = juce::Rectangle<float> (0.2f * length, 0.1f * length)
                             .withCentre (onCircle (pivot, 1.01f * length, degrees));
        g.drawText ((db > 0 ? "+" : "") + juce::String (db), box, juce::Justification::centred, false);
    }

    juce::Path arc;
    // Its two positions are the 0 dB and +3 dB values of the scale formula, so the red arc covers
    // exactly the span above 0 dB.
    arc.addCentredArc (pivot.x, pivot.y, 0.86f * length, 0.86f * length, 0.0f,
                       meterDegrees (spec, 0.6857142f) * degToRad, meterDegrees (spec, 1.0000286f) * degToRad, true);
    g.setColour (red);
    g.strokePath (arc, juce::PathStrokeType (0.025f * length));

    g.setColour (juce::Colour (0xFF1A1A1A));
    g.setFont (theme.font (juce::jmax (0.11f * length, 9.0f), true));
    g.drawText (
        "VU",
        juce::Rectangle<float> (0.4f * length, 0.16f * length).withCentre (pivot.translated (0.0f, -0.42f * length)),
        juce::Justification::centred, false);

    const auto mode = control.getModel().vuMode();
    // The caption follows the model's meter mode; a mode such as "out+4" reads "OUTPUT +4", and
    // any unrecognised mode reads "OUTPUT".
    const auto captionText = mode == "gr"               ? juce::String ("GAIN REDUCTION")
                             : mode.startsWith ("out+") ? "OUTPUT +" + mode.substring (4)
                             : mode == "in"             ? juce::String ("INPUT")
                                                        : juce::String ("OUTPUT");
    g.setFont (theme.font (juce::jmax (0.06f * length, 7.0f), true));
    g.drawText (captionText,
                juce::Rectangle<float> (length, 0.1f * length).withCentre (pivot.translated (0.0f, -0.27f * length)),
                juce::Justification::centred, false);
}

void FaceControlPainter::paintNeedle (juce::Graphics& g, const FaceControl& control)
{
    const auto& spec = control.spec;
    const auto pivot = (spec.pivot - spec.artExtent().getTopLeft()) * control.scale;
    const auto length = spec.needle * control.scale;
    const auto degrees = meterDegrees (spec, control.getModel().getNeedlePosition());
    // The needle begins 18% of its length from the pivot, leaving the hub area bare.
    const auto needle =
        juce::Line<float> (onCircle (pivot, 0.18f * length, degrees), onCircle (pivot, length, degrees));
    const auto width = juce::jmax (0.008f * length, 1.2f);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    // A faint copy two pixels down and to the right is drawn first as a shadow.
    g.drawLine (needle.getStartX() + 2.0f, needle.getStartY() + 2.0f, needle.getEndX() + 2.0f, needle.getEndY() + 2.0f,
                width);
    g.setColour (juce::Colour (0xFF141414));
    g.drawLine (needle, width);
}

//==============================================================================
void FaceControlPainter::paintLamp (juce::Graphics& g, const FaceControl& control)
{
    const auto& spec = control.spec;
    const auto lit = control.getModel().isLampLit();

    // Two-frame strips: frame 1 when lit, frame 0 when dark.
    if (spec.strip.isValid() && stripImage.isValid() && paintFrame (g, control, lit ? 1 : 0))
    {
        // Only lamps fed from an "out:" or "in:" source with a visible colour get a glow over the
        // strip frame.
        const auto glows =
            (spec.source.startsWith ("out:") || spec.source.startsWith ("in:")) && !spec.colour.isTransparent();
        if (lit && glows)
        {
            const auto centre = control.centreInComponent();
            const auto r = juce::jmax (control.scale * spec.radius, 2.0f);
            // The gradient fades to transparent at 2.2 radii, and the disc's diameter of 4.4 radii
            // ends exactly there, so the glow has no hard edge.
            g.setGradientFill (juce::ColourGradient (spec.colour.withAlpha (0.85f), centre,
                                                     spec.colour.withAlpha (0.0f), centre.translated (2.2f * r, 0.0f),
                                                     true));
            fillDisc (g, centre, 4.4f * r);
            g.setColour (spec.colour.brighter (0.6f));
            fillDisc (g, centre, 0.9f * r);
        }
        return;
    }

    const auto local = control.getLocalBounds().toFloat();
    const auto centre = local.getCentre();
    const auto r = 0.5f * juce::jmin (local.getWidth(), local.getHeight());
    // The dark backing disc is only drawn when no panel photograph supplies the lamp housing.
    if (!control.hasArt)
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

//==============================================================================
void FaceControlPainter::paintKey (juce::Graphics& g, const FaceControl& control)
{
    const auto& theme = lookAndFeel.theme;
    const auto b = control.getLocalBounds().toFloat().reduced (0.5f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFF1E1F23), juce::Colour (0xFF0B0C0D), b));
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (b, 4.0f, 1.0f);

    // A key counts as lit from position 0.5 upwards.
    const auto lit = control.getModel().position() >= 0.5f;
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
    // The text starts 17 pixels in, right of the LED; jmax keeps its right edge from falling left
    // of its left edge on a very narrow key.
    const auto text = juce::Rectangle<float>::leftTopRightBottom (
        b.getX() + 17.0f, b.getY(), juce::jmax (b.getX() + 17.0f, b.getRight() - 5.0f), b.getBottom());
    g.drawText (control.caption.toUpperCase(), text, juce::Justification::centred, true);
}

void FaceControlPainter::paintSegments (juce::Graphics& g, const FaceControl& control)
{
    const auto& spec = control.spec;
    const auto& theme = lookAndFeel.theme;
    // At least one segment is laid out even when the spec has no labels.
    const auto m = juce::jmax (1, spec.labels.size());
    const auto b = control.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xFF0B0C0D));
    g.fillRoundedRectangle (b, 4.0f);

    const auto width = b.getWidth() / static_cast<float> (m);
    // The position is spread over the segments, so with three segments position 0.5 selects the
    // middle one.
    const auto selected = roundEven (static_cast<double> (m - 1) * control.getModel().position());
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
        // The selected segment's label is dark on the accent fill; the others are light on the
        // dark background.
        g.drawText (spec.labels[i], segment, juce::Justification::centred, true);
    }
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (b, 4.0f, 1.0f);
}

} // namespace orvane::hw
