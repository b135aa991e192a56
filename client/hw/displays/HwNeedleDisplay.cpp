/*
 * Moves a meter needle with a damped spring toward a target derived each tick from gain reduction
 * or from input or output RMS. Three chips choose among these. The mode is read through readView
 * when that is set, and otherwise comes from the name given to the constructor; a chip click
 * writes its index back through writeView. feed integrates in small substeps and repaints only
 * when the needle or the mode changed.
 */
#include "client/hw/displays/HwNeedleDisplay.h"

#include <cmath>

namespace orvane::hw
{
namespace
{
// Equals positionOf (0 dB), which is (1 - 0.1) / 1.3125.
constexpr float restAtZeroDb = 0.6857142f;
const char* const modeNames[] = {"IN", "GR", "OUT"};

int modeFromName (const juce::String& name)
{
    // Only "in" and "out" are recognised; any other name selects gain reduction.
    if (name == "in")
        return NeedleDisplay::input;
    if (name == "out")
        return NeedleDisplay::output;
    return NeedleDisplay::gainReduction;
}

juce::Point<float> polar (juce::Point<float> centre, float degrees, float distance)
{
    const float radians = juce::degreesToRadians (degrees);
    return centre + juce::Point<float> (std::sin (radians), -std::cos (radians)) * distance;
}
} // namespace

NeedleDisplay::NeedleDisplay (const LookAndFeel& lookAndFeelToUse, const juce::String& modeName)
    : Display (lookAndFeelToUse, "Meter")
    , defaultMode (modeFromName (modeName))
    , position (defaultMode == gainReduction ? restAtZeroDb : 0.0f)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

float NeedleDisplay::positionOf (float db) noexcept
{
    // Maps dB to a scale position that is linear in amplitude: -20 dB gives 0, 0 dB gives about
    // 0.686 and +3 dB gives 1.0.
    return (std::pow (10.0f, db / 20.0f) - 0.1f) / 1.3125f;
}

int NeedleDisplay::mode() const
{
    if (!readView)
        return defaultMode;
    // A stored value outside 0–2 is clamped so that it can still index modeNames.
    return juce::jlimit (0, 2, (int) readView (viewKey, defaultMode));
}

void NeedleDisplay::feed (const UiFeed& feed)
{
    const int m = mode();
    float target = 0.0f;
    if (m == gainReduction)
    {
        // Gain reduction is read even on a tick without frames. The level modes keep a target of
        // 0, the -20 dB mark, when no samples arrived.
        target = positionOf (tickGainReduction (feed));
    }
    else if (feed.frameCount > 0)
    {
        const auto levels = tickLevels (feed);
        if (levels.samples >= 1.0)
        {
            const double meanSquare = (m == input ? levels.inSum : levels.outSum) / levels.samples;
            const double rms = std::sqrt (juce::jmax (meanSquare, 0.0));
            // -18 dBFS RMS reads 0 on the scale.
            const float db = rms > 0.0 ? amplitudeDb (rms) + 18.0f : -102.0f;
            target = positionOf (db);
        }
    }
    if (feed.frameCount > 0)
        ++ticks;

    // A damped spring; a stalled editor's long tick is capped.
    const float dt = juce::jlimit (0.0f, 0.25f, std::isfinite (feed.dt) ? feed.dt : 0.0f);
    // Substeps are at most 2 ms: a 1/60 s tick takes 9 steps of about 1.85 ms. A zero or
    // non-finite dt runs one step with h of 0, so the needle does not move.
    const int steps = juce::jmax ((int) std::ceil (dt / 0.002f), 1);
    const float h = dt / (float) steps;
    for (int i = 0; i < steps; ++i)
    {
        velocity += h * (-21.375397f * velocity + 174.09981f * (target - position));
        position += h * velocity;
        // The stops at -0.03 and 1.08 hold the needle and drop only the velocity that pushes into
        // them.
        if (position < -0.03f)
        {
            position = -0.03f;
            velocity = juce::jmax (velocity, 0.0f);
        }
        if (position > 1.08f)
        {
            position = 1.08f;
            velocity = juce::jmin (velocity, 0.0f);
        }
    }

    // A needle at rest costs no paint; the mode chips repaint on their own click.
    if (std::abs (position - paintedPosition) > 1.0e-4f || m != paintedMode)
    {
        paintedPosition = position;
        paintedMode = m;
        repaint();
    }
}

juce::Rectangle<float> NeedleDisplay::chipArea (int index) const
{
    const auto G = glass();
    // Three 30 px chips on a 36 px pitch span 102 px, so starting 51 px left of the glass centre
    // centres the row.
    return {G.getX() + G.getWidth() / 2.0f - 51.0f + 36.0f * (float) index, G.getBottom() - 16.0f, 30.0f, 14.0f};
}

void NeedleDisplay::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.position;
    for (int i = 0; i < 3; ++i)
    {
        const auto chip = chipArea (i);
        // Each hit area adds 3 px on every side, and neighbouring ones just meet because the pitch
        // equals the hit width.
        const juce::Rectangle<float> hit (chip.getX() - 3.0f, chip.getY() - 3.0f, 36.0f, 20.0f);
        if (hit.contains (p) && writeView)
        {
            writeView (viewKey, i);
            repaint();
        }
    }
}

void NeedleDisplay::paintGlass (juce::Graphics& g, juce::Rectangle<float> G)
{
    const auto& t = theme();
    // e is the glass height above the 22 px chip row. The pivot sits 0.12 e below that, and the
    // needle length L fits both the width and that height.
    const float e = juce::jmax (G.getHeight() - 22.0f, 0.0f);
    const juce::Point<float> C (G.getX() + G.getWidth() / 2.0f, G.getY() + e + 0.12f * e);
    const float L = juce::jmin (0.62f * G.getWidth(), 0.98f * e);
    const float r1 = 0.86f * L, r2 = 0.94f * L, rl = 1.03f * L;

    struct Mark
    {
        int db;
        bool labelled;
    };
    for (const auto mark : {Mark{-20, true}, Mark{-10, true}, Mark{-7, false}, Mark{-5, true}, Mark{-3, true},
                            Mark{-1, false}, Mark{0, true}, Mark{1, false}, Mark{2, false}, Mark{3, true}})
    {
        const float theta = angleOf (positionOf ((float) mark.db));
        const auto colour = mark.db > 0 ? t.overRed : t.displayValue.withAlpha (0.75f);
        g.setColour (colour);
        g.drawLine (juce::Line<float> (polar (C, theta, r1), polar (C, theta, r2)), mark.db == 0 ? 1.6f : 1.0f);
        if (mark.labelled)
        {
            g.setFont (t.font (8.0f, true));
            const auto at = polar (C, theta, rl);
            const auto text = (mark.db > 0 ? "+" : "") + juce::String (mark.db);
            g.drawText (text, juce::Rectangle<float> (26.0f, 10.0f).withCentre (at), juce::Justification::centred,
                        false);
        }
    }

    const float zeroAngle = juce::degreesToRadians (angleOf (positionOf (0.0f)));
    juce::Path quiet, loud;
    quiet.addCentredArc (C.x, C.y, r1, r1, 0.0f, juce::degreesToRadians (-50.0f), zeroAngle, true);
    // The arc beyond 0 dB is drawn red and thicker than the quiet part.
    loud.addCentredArc (C.x, C.y, r1, r1, 0.0f, zeroAngle, juce::degreesToRadians (50.0f), true);
    g.setColour (t.displayValue.withAlpha (0.5f));
    g.strokePath (quiet, juce::PathStrokeType (1.0f));
    g.setColour (t.overRed);
    g.strokePath (loud, juce::PathStrokeType (2.0f));

    g.setColour (t.displayInk);
    g.setFont (t.font (11.0f, true));
    g.drawText ("VU", juce::Rectangle<float> (G.getX() + 6.0f, G.getY() + e - 19.0f, 40.0f, 14.0f),
                juce::Justification::centred, false);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (G.toNearestInt());
        const juce::Line<float> needle (C, polar (C, angleOf (position), 0.95f * L));
        g.setColour (t.traceA.withAlpha (0.25f));
        g.drawLine (needle, 4.0f);
        g.setColour (t.traceA);
        g.drawLine (needle, 1.6f);
    }

    const int m = mode();
    g.setColour (t.displayInk);
    g.setFont (t.font (8.0f, true).withExtraKerningFactor (0.14f));
    // The mode name sits at the component's top-right corner rather than inside the glass.
    g.drawText (modeNames[m], juce::Rectangle<float> ((float) getWidth() - 50.0f, 4.0f, 46.0f, 12.0f),
                juce::Justification::centredRight, false);

    g.setFont (t.font (7.4f, true).withExtraKerningFactor (0.14f));
    for (int i = 0; i < 3; ++i)
    {
        const auto chip = chipArea (i);
        if (i == m)
        {
            g.setColour (t.traceA);
            g.fillRoundedRectangle (chip, 4.0f);
            g.setColour (t.onAccent);
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.drawRoundedRectangle (chip, 4.0f, 1.0f);
            g.setColour (t.displayInk);
        }
        g.drawText (modeNames[i], chip, juce::Justification::centred, false);
    }
}

} // namespace orvane::hw
