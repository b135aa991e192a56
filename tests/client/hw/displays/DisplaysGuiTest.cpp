/*
 * Tests each display pane on its own, outside the display unit. The `Panes` fixture provides a
 * look and feel with the brand typefaces and this unit's face spec, plus a map that stands in for
 * the view properties. Synthetic `MeterFrame`s are grouped into `UiFeed` ticks and passed to each
 * pane's `feed`. The tests then check the pane's public state: levels, peaks, ring slots, needle
 * position, operating points and the threshold and ratio measured from transfer curves. Painting
 * is run at several sizes and must not crash.
 */
#include "client/hw/displays/HwDisplays.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace orvane::hw;

namespace
{
struct Panes : testing::Test
{
    // The theme has to be built with its typefaces loaded before the look and feel is constructed
    // from it, hence the static helper.
    Panes()
        : lookAndFeel (makeTheme())
    {
    }

    static Theme makeTheme()
    {
        Theme theme;
        theme.loadBrandTypefaces();
        return theme;
    }

    // View properties as the display unit installs them, kept in a map.
    void connect (Display& display)
    {
        // Returns the stored value when the key is present and the caller's fallback otherwise.
        // Counting first keeps a read of a missing key from inserting it into the map.
        display.readView = [this] (const juce::String& key, const juce::var& fallback)
        { return view.count (key) != 0 ? view[key] : fallback; };
        display.writeView = [this] (const juce::String& key, const juce::var& value) { view[key] = value; };
    }

    LookAndFeel lookAndFeel;
    // The face of the unit built by `dided::makeUnit`, which supplies the needle's starting mode
    // among other things.
    FaceSpec face = dided::makeUnit().face;
    std::map<juce::String, juce::var> view;
};

// Mean squares are the square of the level, so a frame reads the same in dB whether a pane uses
// its peak or its mean square. The defaults give no reduction, silence, no bypass and 64 samples.
MeterFrame frame (float grDb, float inLevel = 0.0f, float outLevel = 0.0f, bool bypassed = false, int samples = 64)
{
    MeterFrame f;
    f.grDb = grDb;
    f.inPeak = inLevel;
    f.outPeak = outLevel;
    f.inMeanSquare = inLevel * inLevel;
    f.outMeanSquare = outLevel * outLevel;
    f.samples = samples;
    f.bypassed = bypassed;
    return f;
}

// `frames` points into the caller's vector. Passing a temporary vector works because it lives
// until the end of the full expression that calls `feed`; `dt` defaults to one thirtieth of a
// second.
UiFeed tick (const std::vector<MeterFrame>& frames, float dt = 1.0f / 30.0f)
{
    UiFeed feed;
    feed.frames = frames.data();
    feed.frameCount = (int) frames.size();
    feed.dt = dt;
    return feed;
}

float db (float amplitude)
{
    // Used only with positive levels here; `log10` of zero would give minus infinity.
    return 20.0f * std::log10 (amplitude);
}

// Paints a pane into an image of its size (must not crash, whatever the size).
void paintPane (Display& display)
{
    // Both sides are at least 1, so that a 0 x 0 pane still paints into a valid image.
    juce::Image image (juce::Image::ARGB, juce::jmax (display.getWidth(), 1), juce::jmax (display.getHeight(), 1),
                       true);
    juce::Graphics g (image);
    display.paintEntireComponent (g, true);
}
} // namespace

TEST_F (Panes, MakeDisplayBuildsThisUnitsKindsAndNamesTheRest)
{
    struct Case
    {
        DisplayKind kind;
        const char* title;
        bool built;
        float width;
        bool showTitle;
    };
    // Four kinds are built by this unit and three are only named. Preferred widths are 132 for
    // readouts and 220 for the needle, and 0 for the history and transfer panes. Only the readouts
    // pane hides its title.
    for (const auto& c : {Case{DisplayKind::readouts, "Gain reduction", true, 132.0f, false},
                          Case{DisplayKind::grHistory, "Gain reduction history", true, 0.0f, true},
                          Case{DisplayKind::transfer, "Transfer", true, 0.0f, true},
                          Case{DisplayKind::needle, "Meter", true, 220.0f, true},
                          Case{DisplayKind::eqCurve, "Response", false, 0, false},
                          Case{DisplayKind::waveshaper, "Transfer", false, 0, false},
                          Case{DisplayKind::harmonicBars, "Harmonics", false, 0, false}})
    {
        EXPECT_EQ (displayTitle (c.kind), c.title);
        auto display = makeDisplay (c.kind, lookAndFeel, face);
        ASSERT_EQ (display != nullptr, c.built) << c.title;
        if (display == nullptr)
            continue;
        EXPECT_EQ (display->title, c.title);
        EXPECT_EQ (display->preferredWidth(), c.width) << c.title;
        EXPECT_EQ (display->showTitle, c.showTitle) << c.title;
        EXPECT_FALSE (display->wantsSamples());
        EXPECT_TRUE (display->traceKeys().empty());
    }
    // Kind values outside the enumeration give no pane and an empty title.
    EXPECT_EQ (makeDisplay (static_cast<DisplayKind> (13), lookAndFeel, face), nullptr);
    EXPECT_EQ (makeDisplay (static_cast<DisplayKind> (-1), lookAndFeel, face), nullptr);
    EXPECT_EQ (displayTitle (static_cast<DisplayKind> (13)), "");

    // Only the history pane has a caption; the transfer pane's is empty.
    const auto captions =
        std::map<DisplayKind, juce::String>{{DisplayKind::grHistory, "6 S"}, {DisplayKind::transfer, ""}};
    for (const auto& [kind, caption] : captions)
        EXPECT_EQ (makeDisplay (kind, lookAndFeel, face)->caption(), caption);
}

TEST_F (Panes, GlassLeavesTheTitleRowAndNeverTurnsNegative)
{
    struct Case
    {
        DisplayKind kind;
        int w, h;
        juce::Rectangle<float> glass;
    };
    // Glass is the pane minus a 2-pixel inset at the sides, 4 at the bottom, and a top of 24 with
    // a title row or 8 without one. So 299 x 196 gives {2, 24, 295, 168} and 132 x 196 gives {2,
    // 8, 128, 184}. When the pane is smaller than its insets, for example 3 - 4 = -1 or 20 - 28 =
    // -8, width and height stop at 0.
    for (const auto& c :
         {Case{DisplayKind::transfer, 299, 196, {2, 24, 295, 168}},
          Case{DisplayKind::readouts, 132, 196, {2, 8, 128, 184}}, Case{DisplayKind::transfer, 3, 20, {2, 24, 0, 0}},
          Case{DisplayKind::readouts, 0, 0, {2, 8, 0, 0}}})
    {
        auto display = makeDisplay (c.kind, lookAndFeel, face);
        display->setSize (c.w, c.h);
        EXPECT_EQ (display->glass(), c.glass) << c.w << " x " << c.h;
        paintPane (*display);
    }
}

TEST_F (Panes, TracesAreOnUntilTheViewSaysOtherwise)
{
    GrHistoryDisplay history (lookAndFeel);
    // With no reader installed, and with a reader that lacks the key, every trace counts as on;
    // setting one key off affects only that trace.
    EXPECT_TRUE (history.traceOn ("traceGr")); // no reader installed
    connect (history);
    EXPECT_TRUE (history.traceOn ("traceGr"));
    view["traceGr"] = false;
    EXPECT_FALSE (history.traceOn ("traceGr"));
    EXPECT_TRUE (history.traceOn ("traceIn"));

    history.setSize (299, 196);
    for (const auto* key : {"traceIn", "traceOut"})
        view[key] = false;
    // With all three traces off, only the grid and labels are left to paint.
    paintPane (history); // grid and labels alone
}

TEST_F (Panes, ReadoutsFollowTheTickWithHeldPeakAndFallingLevels)
{
    ReadoutsDisplay readouts (lookAndFeel);
    // An injected clock replaces real time, so that the 3-second peak hold can be stepped past
    // exactly.
    double nowMs = 1000.0;
    readouts.clock = [&nowMs] { return nowMs; };

    readouts.feed (tick ({}));
    // A tick with no frames changes nothing, not even the tick counter.
    EXPECT_EQ (readouts.ticks, 0); // no frames, no change

    // The most negative reduction of the frames that were processed; a bypassed frame counts as none.
    readouts.feed (tick ({frame (-4.0f, 0.1f, 0.05f), frame (-10.0f, 0.1f, 0.05f), frame (-30.0f, 0.1f, 0.05f, true)}));
    EXPECT_EQ (readouts.ticks, 1);
    EXPECT_FLOAT_EQ (readouts.grNow, -10.0f);
    EXPECT_FLOAT_EQ (readouts.grPeak, -10.0f);
    EXPECT_NEAR (readouts.inDb, -20.0f, 1e-4f); // levels rise at once
    EXPECT_NEAR (readouts.outDb, db (0.05f), 1e-4f);

    // Silence: levels fall by exp(-dt / 0.3) per tick; the deeper peak is held for 3 seconds.
    nowMs += 2999.0;
    readouts.feed (tick ({frame (0.0f)}, 0.3f));
    EXPECT_FLOAT_EQ (readouts.grNow, 0.0f);
    EXPECT_FLOAT_EQ (readouts.grPeak, -10.0f);
    EXPECT_NEAR (readouts.inDb, -120.0f + 100.0f * std::exp (-1.0f), 1e-3f);
    // At 3001 ms the hold has expired, so the peak takes -1 from the processed frame; the bypassed
    // -2 frame is ignored again.
    nowMs += 2.0;
    readouts.feed (tick ({frame (-2.0f, 0.0f, 0.0f, true), frame (-1.0f)}));
    EXPECT_FLOAT_EQ (readouts.grPeak, -1.0f);

    struct Text
    {
        float value;
        const char* text;
    };
    // One decimal place is shown, with -0.04 printed as "0.0" and 3.25 as "3.3". Values at or
    // below -119 show the placeholder string instead of a number.
    for (const auto& t : {Text{-10.0f, "-10.0"}, Text{-0.04f, "0.0"}, Text{3.25f, "3.3"}, Text{-118.9f, "-118.9"},
                          Text{-119.0f, "\xe2\x80\x93"}, Text{-120.0f, "\xe2\x80\x93"}})
        EXPECT_EQ (ReadoutsDisplay::valueText (t.value), juce::String::fromUTF8 (t.text)) << t.value;

    readouts.modeLine = [] { return juce::String ("Ratio 4.0:1"); };
    // `modeLine` and `lines` are callbacks that supply text only when the pane paints, so here
    // they just give painting something to draw.
    readouts.lines = {{"Drive", [] { return juce::String ("3.2 dB"); }}, {"Mode", [] { return juce::String ("A"); }}};
    readouts.setSize (132, 196);
    paintPane (readouts);
}

TEST_F (Panes, HistoryScrollsOneSlotPerTickAndPicksItsScale)
{
    GrHistoryDisplay history (lookAndFeel);
    EXPECT_EQ (history.range, 20.0f);

    // Each tick has a processed frame with reduction -0.1 x i and a bypassed frame that is louder
    // at both input and output.
    for (int i = 0; i < 200; ++i)
        history.feed (tick ({frame (-(float) i * 0.1f, 0.5f, 0.25f), frame (0.0f, 1.0f, 0.5f, true)}));
    history.feed (tick ({})); // nothing moves without frames

    EXPECT_EQ (history.ticks, 200);
    // The ring holds 180 slots, so after 200 ticks the head is at 200 % 180 = 20. The oldest slot
    // is tick 20 at -2.0 dB and the newest is tick 199 at -19.9 dB.
    EXPECT_EQ (history.head, 200 % 180);
    EXPECT_NEAR (history.grHistory[(size_t) history.ringIndex (0)], -2.0f, 1e-5f);    // tick 20, the oldest
    EXPECT_NEAR (history.grHistory[(size_t) history.ringIndex (179)], -19.9f, 1e-5f); // tick 199, the newest
    // Level bands take the louder frame even when it is bypassed: input 1.0 is 0 dB, and output is
    // db(0.5) rather than db(0.25).
    EXPECT_FLOAT_EQ (history.inHistory[(size_t) history.ringIndex (179)], 0.0f);      // bypassed frames count for peaks
    EXPECT_NEAR (history.outHistory[(size_t) history.ringIndex (179)], db (0.5f), 1e-4f);
    // The scale deepens from 20 to 40 once a slot below -19 dB is in the window, and the level
    // ticks change with it.
    EXPECT_EQ (history.range, 40.0f); // a slot below -19 dB deepens the scale
    EXPECT_EQ (history.levelTicks(), (std::vector<float>{0, -6, -12, -20, -40}));

    for (int i = 0; i < 179; ++i)
        history.feed (tick ({frame (0.0f)}));
    EXPECT_EQ (history.range, 40.0f); // -19.9 still in the window
    history.feed (tick ({frame (0.0f)}));
    EXPECT_EQ (history.range, 20.0f);

    // With a fixed range, -35 is still stored in the newest slot, but the scale never changes.
    history.setFixedRange (20.0f); // this unit's fixed scale never changes
    history.feed (tick ({frame (-35.0f)}));
    EXPECT_EQ (history.range, 20.0f);
    EXPECT_FLOAT_EQ (history.grHistory[(size_t) history.ringIndex (179)], -35.0f);

    history.setSize (299, 196);
    paintPane (history);
}

TEST_F (Panes, NeedleIsADampedSpringThatStaysOnItsScale)
{
    NeedleDisplay needle (lookAndFeel, face.needleMode);
    EXPECT_EQ (needle.defaultMode, NeedleDisplay::gainReduction);
    // The default mode rests at the 0 dB mark, about 18.57 on the angle scale, and +3 dB reaches
    // full scale at position 1. In "in" mode the needle rests at position 0.
    EXPECT_NEAR (needle.position, NeedleDisplay::positionOf (0.0f), 1e-6f); // rests at the 0 dB mark
    EXPECT_NEAR (NeedleDisplay::angleOf (NeedleDisplay::positionOf (0.0f)), 18.57f, 0.01f);
    EXPECT_NEAR (NeedleDisplay::positionOf (3.0f), 1.0f, 2e-3f);
    EXPECT_EQ (NeedleDisplay (lookAndFeel, "in").position, 0.0f);
    EXPECT_EQ (NeedleDisplay (lookAndFeel, "out").defaultMode, NeedleDisplay::output);

    // A 10 dB step: the needle overshoots a little and settles.
    const float target = NeedleDisplay::positionOf (-10.0f);
    float lowest = 1.0f;
    for (int i = 0; i < 60; ++i)
    {
        needle.feed (tick ({frame (-10.0f)}));
        lowest = juce::jmin (lowest, needle.position);
    }
    EXPECT_LT (lowest, target - 0.001f);
    EXPECT_GT (lowest, target - 0.1f);
    EXPECT_NEAR (needle.position, target, 1e-3f);
    EXPECT_EQ (needle.ticks, 60);

    // A stalled editor's long tick counts as 0.25 s; the needle never leaves -0.03 … 1.08.
    NeedleDisplay a (lookAndFeel, "gr"), b (lookAndFeel, "gr");
    // A 10-second tick moves the needle exactly as far as a 0.25-second one, because `dt` is
    // clamped.
    a.feed (tick ({frame (-40.0f)}, 10.0f));
    b.feed (tick ({frame (-40.0f)}, 0.25f));
    EXPECT_EQ (a.position, b.position);
    connect (a);
    // Switched to output mode through the view map, an output level of 8 drives the needle onto
    // its 1.08 stop without ever passing it. Empty ticks then bring it back to 0 without going
    // below -0.03.
    view[NeedleDisplay::viewKey] = (int) NeedleDisplay::output;
    for (int i = 0; i < 40; ++i)
    {
        a.feed (tick ({frame (0.0f, 0.0f, 8.0f)}));
        EXPECT_LE (a.position, 1.08f);
        EXPECT_GE (a.position, -0.03f);
    }
    EXPECT_EQ (a.position, 1.08f);
    for (int i = 0; i < 40; ++i)
    {
        a.feed (tick ({}));
        EXPECT_GE (a.position, -0.03f);
    }
    EXPECT_NEAR (a.position, 0.0f, 1e-3f); // no frames: parked at the left end
}

TEST_F (Panes, NeedleReadsMinus18DbfsAsZeroAndSwitchesModeFromItsChips)
{
    NeedleDisplay needle (lookAndFeel, "gr");
    needle.setSize (220, 196);
    connect (needle);

    const auto click = [&needle] (juce::Point<float> at)
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                      0.0f, &needle, &needle, juce::Time::getCurrentTime(), at,
                                      juce::Time::getCurrentTime(), 1, false);
        needle.mouseDown (event);
    };

    // For a 220 x 196 pane, the first chip sits at (59, 176), 30 x 14; clicking its centre selects
    // input mode.
    EXPECT_EQ (needle.chipArea (0), juce::Rectangle<float> (59, 176, 30, 14));
    click (needle.chipArea (0).getCentre());
    EXPECT_EQ (needle.mode(), NeedleDisplay::input);
    click ({150.0f, 60.0f}); // not a chip
    EXPECT_EQ (needle.mode(), NeedleDisplay::input);
    // Clicking 3 pixels above and left of the third chip still selects output, because the hit box
    // extends that far beyond the chip.
    click (needle.chipArea (2).getTopLeft() - juce::Point<float> (3.0f, 3.0f)); // the hit box reaches 3 px out
    EXPECT_EQ (needle.mode(), NeedleDisplay::output);
    // A stored mode of 7 reads back as 2.
    view[NeedleDisplay::viewKey] = 7;
    EXPECT_EQ (needle.mode(), 2);

    view[NeedleDisplay::viewKey] = (int) NeedleDisplay::input;
    // An input at -18 dBFS held for 90 ticks (three seconds) settles on the 0 dB mark.
    const float rms = std::pow (10.0f, -18.0f / 20.0f);
    for (int i = 0; i < 90; ++i)
        needle.feed (tick ({frame (0.0f, rms, 0.0f)}));
    EXPECT_NEAR (needle.position, NeedleDisplay::positionOf (0.0f), 1e-3f);
    paintPane (needle);

    NeedleDisplay unconnected (lookAndFeel, "gr");
    unconnected.setSize (220, 196);
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(),
                                  unconnected.chipArea (0).getCentre(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &unconnected,
                                  &unconnected, juce::Time::getCurrentTime(), unconnected.chipArea (0).getCentre(),
                                  juce::Time::getCurrentTime(), 1, false);
    // Without a `writeView` the click has nowhere to store the mode, so the pane stays in its
    // gain-reduction mode.
    unconnected.mouseDown (event); // nothing to write to: nothing happens
    EXPECT_EQ (unconnected.mode(), NeedleDisplay::gainReduction);
}

TEST_F (Panes, TransferKeepsATrailOfOperatingPointsAndIgnoresSilence)
{
    TransferDisplay transfer (lookAndFeel);
    EXPECT_FALSE (transfer.operatingPoint().has_value());
    // Levels of 1e-6 are -120 dB, below the -90 dB gate. The tick is counted, but no dot is added
    // and no operating point is set.
    transfer.feed (tick ({frame (0.0f, 1e-6f, 1e-6f)})); // below -90 dB
    EXPECT_EQ (transfer.dotCount, 0);
    EXPECT_EQ (transfer.ticks, 1);

    // Sample-weighted mean square over the tick's frames.
    transfer.feed (tick ({frame (0.0f, 0.1f, 0.05f, false, 192), frame (0.0f, 0.0f, 0.0f, false, 64)}));
    ASSERT_TRUE (transfer.operatingPoint().has_value());
    EXPECT_NEAR (transfer.operatingPoint()->first, 10.0f * std::log10 (0.01f * 0.75f), 1e-4f);
    EXPECT_NEAR (transfer.operatingPoint()->second, 10.0f * std::log10 (0.0025f * 0.75f), 1e-4f);

    for (int i = 0; i < 100; ++i)
        transfer.feed (tick ({frame (0.0f, 0.5f, 0.25f)}));
    // After a hundred more loud ticks the trail holds 90 dots.
    EXPECT_EQ (transfer.dotCount, 90);
    // A silent tick leaves the last operating point in place instead of clearing it.
    transfer.feed (tick ({frame (0.0f)})); // silence keeps the last point
    EXPECT_NEAR (transfer.operatingPoint()->first, db (0.5f), 1e-4f);

    transfer.setSize (299, 196);
    // Curve points outside the plot's range are drawn on the edge of the square.
    transfer.setCurve ({{-60.0f, -60.0f}, {-30.0f, -30.0f}, {0.0f, -20.0f}, {20.0f, 40.0f}});
    paintPane (transfer); // points off the square are drawn on its edge
    // Pins the plot square inside the glass measured for a 299 x 196 pane: a 154-pixel square at
    // (80.5, 25).
    EXPECT_EQ (TransferDisplay::plotSquare ({2, 24, 295, 168}), juce::Rectangle<float> (80.5f, 25.0f, 154, 154));
}

TEST (TransferCurve, MeasuredThresholdAndRatio)
{
    using Curve = TransferDisplay::Curve;
    // 3 dB steps from -60 to 0 dB through a hard knee at T with ratio R (output = T + (x - T) / R above T).
    auto knee = [] (float T, float R, float gainDb = 0.0f)
    {
        Curve c;
        for (int i = 0; i <= 20; ++i)
        {
            const float x = -60.0f + 3.0f * (float) i;
            c.emplace_back (x, (x <= T ? x : T + (x - T) / R) + gainDb);
        }
        return c;
    };
    // A bend at -20 dB, then an output rise of dy over the top span of input.
    auto top = [] (float span, float dy) { return Curve{{-20.0f, -20.0f}, {-span, -10.0f}, {0.0f, -10.0f + dy}}; };

    struct Case
    {
        const char* name;
        Curve curve;
        std::optional<float> threshold;
        const char* ratio;
    };
    // An added gain leaves threshold and ratio unchanged. At 1.05:1 with T = -12, the output at 0
    // dB is -12 + 12 / 1.05, about -0.57, never 1 dB below the identity, so no threshold is found.
    // A knee at -20 lies between the points at -21 and -18 and is reported as -21. The top-span
    // cases show the rounding: 4.04 becomes 4.0, 12.6 becomes 13, and exact halves 12.5 and 13.5
    // go to the even 12 and 14. An output rise under 0.001 dB gives the string for an unbounded
    // ratio. Two points give neither value, and with no point 6 dB below the top the threshold is
    // found but the ratio is empty.
    const Case cases[] = {
        {"identity", knee (0.0f, 1.0f), std::nullopt, ""},
        {"knee -30, 4:1", knee (-30.0f, 4.0f), -30.0f, "4.0:1"},
        {"knee -30, 4:1, +5 dB", knee (-30.0f, 4.0f, 5.0f), -30.0f, "4.0:1"},
        {"knee -24, 2:1", knee (-24.0f, 2.0f), -24.0f, "2.0:1"},
        {"knee -12, 1.05:1 never bends 1 dB", knee (-12.0f, 1.05f), std::nullopt, ""},
        {"limiter between points", knee (-20.0f, 1.0e5f), -21.0f, "\xe2\x88\x9e:1"},
        {"knee -20, 1000:1", knee (-20.0f, 1000.0f), -21.0f, "1000:1"},
        {"6 / 1.485 = 4.04", top (6.0f, 1.485f), -20.0f, "4.0:1"},
        {"6 / 0.476 = 12.6", top (6.0f, 6.0f / 12.6f), -20.0f, "13:1"},
        {"6.25 / 0.5 = 12.5, half to even", top (6.25f, 0.5f), -20.0f, "12:1"},
        {"6.75 / 0.5 = 13.5, half to even", top (6.75f, 0.5f), -20.0f, "14:1"},
        {"output rises under 0.001 dB", top (6.0f, 0.0009f), -20.0f, "\xe2\x88\x9e:1"},
        {"two points", Curve{{-60.0f, -60.0f}, {0.0f, -20.0f}}, std::nullopt, ""},
        {"no point 6 dB below the top", Curve{{-4.0f, -4.0f}, {-2.0f, -5.0f}, {0.0f, -6.0f}}, -4.0f, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (TransferDisplay::measuredThreshold (c.curve), c.threshold) << c.name;
        EXPECT_EQ (TransferDisplay::measuredRatio (c.curve), juce::String::fromUTF8 (c.ratio)) << c.name;
    }
}
