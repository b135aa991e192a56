#pragma once

#include "client/hw/face/HwLookAndFeel.h"
#include "client/hw/processor/HwTaps.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace orvane::hw
{

/** One pane of the display area: a title row over a glass area, fed once per editor tick.
    It paints no background; the screen, dividers and header belong to the display unit. */
class Display : public juce::Component
{
public:
    using ViewReader = std::function<juce::var (const juce::String& key, const juce::var& fallback)>;
    using ViewWriter = std::function<void (const juce::String& key, const juce::var& value)>;
    using ParamLookup = std::function<juce::RangedAudioParameter*(const juce::String& id)>;
    using TraceKey = std::pair<juce::String, juce::String>; // label, view-property key

    Display (const LookAndFeel& lookAndFeelToUse, juce::String paneTitle);
    ~Display() override;

    void paint (juce::Graphics& g) override;

    /** One refresh tick's meter snapshot (message thread). */
    virtual void feed (const UiFeed& feed) = 0;
    /** True when the pane needs the feed's sample histories. */
    virtual bool wantsSamples() const { return false; }
    /** A fixed width in pixels, or 0 to share the remaining width. */
    virtual float preferredWidth() const { return 0.0f; }
    /** Extra trace toggles for the display unit's header. */
    virtual std::vector<TraceKey> traceKeys() const { return {}; }
    virtual void paintGlass (juce::Graphics& g, juce::Rectangle<float> glassArea) = 0;
    /** Short text at the right end of the title row. */
    virtual juce::String caption() const { return {}; }
    virtual void paintTitleRow (juce::Graphics& g, juce::Rectangle<float> row);

    /** The glass rectangle for the current bounds (never of negative size). */
    juce::Rectangle<float> glass() const;
    void drawGridLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                        juce::Justification justification) const;
    /** A trace is on until a view property says otherwise. */
    bool traceOn (const juce::String& key) const;

    const Theme& theme() const noexcept { return lookAndFeel.theme; }

    bool showTitle = true;
    ViewReader readView;
    ViewWriter writeView;
    ParamLookup paramById;
    const LookAndFeel& lookAndFeel;
    const juce::String title;
    int ticks = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Display)
};

/** Decibels of an amplitude, floored at -120 (also for 0, negative or non-finite amplitudes). */
float amplitudeDb (double amplitude) noexcept;

/** The tick's gain reduction: the most negative grDb of its frames that are not bypassed, else 0. */
float tickGainReduction (const UiFeed& feed) noexcept;

/** Samples and sample-weighted mean-square sums of a tick. */
struct TickLevels
{
    double samples = 0.0;
    double inSum = 0.0;  // sum of samples x inMeanSquare
    double outSum = 0.0; // sum of samples x outMeanSquare
    double detectorSum = 0.0; // the same for what the detector hears: the input, or the external key
    bool keyExternal = false, keyPresent = false; // as the tick's last frame says

    /** Decibels of the mean level, -120 when nothing was counted. */
    float inDb() const noexcept;
    float outDb() const noexcept;
    float detectorDb() const noexcept;
};

TickLevels tickLevels (const UiFeed& feed) noexcept;

/** A value with one decimal, without a sign on zero. */
juce::String oneDecimal (float value);

} // namespace orvane::hw
