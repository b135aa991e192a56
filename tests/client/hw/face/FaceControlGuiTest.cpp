/*
 * Drives FaceControl through the face's knobs, keys, levers, selectors, meters and lamps, using a
 * FaceRig that holds the processor, the look-and-feel and a host that records context menus and
 * learn clicks and carries the learn-mode flag. Controls come from the rig either by a layout id
 * such as "threshold" or from a ControlSpec made by specOf, optionally at a face scale. Bound
 * controls are checked by setting values and reading position, lit state and angle. Meters and
 * lamps are fed UiFeeds of MeterFrames built from dB figures by frameAt and feedOf, and pointer
 * behaviour is driven with synthetic mouse events.
 */
#include "client/hw/face/HwFaceGeometry.h"
#include "support/FaceRig.h"

#include <gtest/gtest.h>

#include <cmath>

using orvane::hw::ControlSpec;
using orvane::hw::FaceControl;
using orvane::hw::MeterFrame;
using orvane::hw::UiFeed;
using zqtest::FaceRig;
using zqtest::mouseAt;

namespace
{
// angleFor returns radians; this factor turns them into degrees to compare with the printed-legend
// figures.
constexpr float radToDeg = 180.0f / juce::MathConstants<float>::pi;

// Every spec made here shares id "c", centre (100, 100) and radius 50. tweak runs last, so it can
// override any of these as well as kind and param.
ControlSpec specOf (ControlSpec::Kind kind, const juce::String& param, std::function<void (ControlSpec&)> tweak = {})
{
    ControlSpec s;
    s.id = "c";
    s.kind = kind;
    s.param = param;
    s.centre = {100.0f, 100.0f};
    s.radius = 50.0f;
    if (tweak)
        tweak (s);
    return s;
}

// The feed points into frames without copying, so the vector must outlive every use of the feed;
// callers pass a temporary that lives to the end of the full expression. The default dt of 1/30 s
// is one tick at a 30 Hz refresh.
UiFeed feedOf (const std::vector<MeterFrame>& frames, float dt = 1.0f / 30.0f)
{
    UiFeed f;
    f.frames = frames.data();
    f.frameCount = (int) frames.size();
    f.dt = dt;
    return f;
}

// Levels are in dBFS. Mean squares use 10^(dB/10) and peaks 10^(dB/20), so -18 dB gives a mean
// square of about 0.0158 and a peak of about 0.126. The -120 dB input default keeps the input
// effectively silent.
MeterFrame frameAt (float outRmsDb, float inRmsDb = -120.0f, float grDb = 0.0f, int samples = 512)
{
    MeterFrame m;
    m.outMeanSquare = std::pow (10.0f, outRmsDb / 10.0f);
    m.inMeanSquare = std::pow (10.0f, inRmsDb / 10.0f);
    m.outPeak = std::pow (10.0f, outRmsDb / 20.0f);
    m.inPeak = std::pow (10.0f, inRmsDb / 20.0f);
    m.grDb = grDb;
    m.samples = samples;
    return m;
}

// Paints into a transparent image of the component's size, through draw if one is given and
// otherwise through the component's own paint.
juce::Image render (juce::Component& c, std::function<void (juce::Graphics&)> draw = {})
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    if (draw)
        draw (g);
    else
        c.paint (g);
    return image;
}

// The comparison is exact: differing bounds or any one differing pixel count as a mismatch.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (FaceControl, MeterKeysFollowTheViewPropertyAndLightOneAtATime)
{
    FaceRig rig;
    auto input = rig.control ("key_input");
    auto output = rig.control ("key_output");
    auto gainChange = rig.control ("key_gain_change");

    // Without a stored property the layout's default index (2) holds.
    EXPECT_FLOAT_EQ (input->position(), 0.0f);
    EXPECT_FLOAT_EQ (output->position(), 0.0f);
    // Index 2 belongs to the gain-change key, so that key alone reads position 1.
    EXPECT_FLOAT_EQ (gainChange->position(), 1.0f);
    EXPECT_EQ (input->numPositions(), 2);

    // Pressing the input key writes index 0 to the "meter" view property. It stays interactive
    // even though it is bound to no parameter.
    input->mouseDown (mouseAt (*input, {10.0f, 10.0f}));
    EXPECT_EQ ((int) rig.processor->getViewProperty ("meter", -1), 0);
    EXPECT_TRUE (input->isLit());
    EXPECT_FALSE (output->isLit());
    EXPECT_FALSE (gainChange->isLit());
    EXPECT_EQ (input->getParameter(), nullptr);
    EXPECT_TRUE (input->isInteractive());
}

TEST (FaceControl, PositionsAndLitStatesOfParameterKinds)
{
    FaceRig rig;
    auto& p = *rig.processor;
    using Kind = ControlSpec::Kind;

    // The power key shows the bypass parameter inverted: lit while the unit is in circuit.
    auto power = rig.control ("key_power");
    zqtest::set (p, "bypass", 0.0f);
    EXPECT_FLOAT_EQ (power->position(), 1.0f);
    EXPECT_TRUE (power->isLit());
    // A press flips bypass from 0 to 1, taking the unit out of circuit and dimming the key.
    power->mouseDown (mouseAt (*power, {5.0f, 5.0f}));
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "bypass"), 1.0f);
    EXPECT_FALSE (power->isLit());

    // A bit key on a two-step parameter reads and writes the bit, without inversion.
    auto bit = rig.control (specOf (Kind::lever, "quality",
                                    [] (ControlSpec& s)
                                    {
                                        s.bitMask = 1;
                                        s.invert = true;
                                    }));
    zqtest::set (p, "quality", 0.0f);
    EXPECT_EQ (bit->numPositions(), 2);
    EXPECT_FLOAT_EQ (bit->position(), 0.0f);
    // The spec's invert flag has no effect on a bit key: 0.9 sets the bit, giving quality 1, and
    // 0.2 clears it.
    bit->setPosition (0.9f, true);
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "quality"), 1.0f);
    EXPECT_FLOAT_EQ (bit->position(), 1.0f);
    bit->setPosition (0.2f, true);
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "quality"), 0.0f);

    // A radio key on a parameter, lit by its own value or by its companion.
    auto radio = rig.control (specOf (Kind::lever, "quality",
                                      [] (ControlSpec& s)
                                      {
                                          s.selectValue = 1.0f;
                                          s.companion = "bypass";
                                      }));
    // The radio key lights when its companion bypass is on, or when quality equals its selectValue
    // of 1. It reads position 1 when lit by the companion.
    zqtest::set (p, "bypass", 0.0f);
    EXPECT_FALSE (radio->isLit());
    zqtest::set (p, "bypass", 1.0f);
    EXPECT_TRUE (radio->isLit());
    EXPECT_FLOAT_EQ (radio->position(), 1.0f);
    zqtest::set (p, "bypass", 0.0f);
    zqtest::set (p, "quality", 1.0f);
    EXPECT_TRUE (radio->isLit());

    struct Count
    {
        const char* what;
        ControlSpec spec;
        int positions;
    };
    // A toggle always has two positions. A stepped parameter such as quality overrides the spec's
    // count with its own two steps, while a continuous one like mix takes the spec's count. A
    // count under three becomes two, and a radio key with a selectValue has two.
    const std::vector<Count> counts{
        {"toggle", specOf (Kind::toggle, "view:x", [] (ControlSpec& s) { s.positions = 5; }), 2},
        {"discrete parameter", specOf (Kind::selector, "quality", [] (ControlSpec& s) { s.positions = 7; }), 2},
        {"continuous parameter uses positions",
         specOf (Kind::selector, "mix", [] (ControlSpec& s) { s.positions = 5; }), 5},
        {"fewer than three positions", specOf (Kind::lever, "view:x", [] (ControlSpec& s) { s.positions = 1; }), 2},
        {"radio key",
         specOf (Kind::lever, "view:x",
                 [] (ControlSpec& s)
                 {
                     s.positions = 4;
                     s.selectValue = 2.0f;
                 }),
         2},
    };
    for (const auto& c : counts)
        EXPECT_EQ (rig.control (c.spec)->numPositions(), c.positions) << c.what;

    // A view property beyond the positions clamps to the last one.
    auto view = rig.control (specOf (Kind::selector, "view:range", [] (ControlSpec& s) { s.positions = 3; }));
    // With three positions the indices run 0 to 2, so 7 clamps to index 2, which is position 1.0.
    // Setting position 0.5 writes index 1.
    p.setViewProperty ("range", 7);
    EXPECT_FLOAT_EQ (view->position(), 1.0f);
    view->setPosition (0.5f, true);
    EXPECT_EQ ((int) p.getViewProperty ("range", -1), 1);

    // A param that names nothing leaves the control inert.
    auto orphan = rig.control (specOf (Kind::knob, "nothing"));
    EXPECT_EQ (orphan->getParameter(), nullptr);
    EXPECT_FLOAT_EQ (orphan->position(), 0.0f);
    EXPECT_FALSE (orphan->isInteractive());
    EXPECT_FALSE (orphan->hitTest (orphan->getWidth() / 2, orphan->getHeight() / 2));
}

TEST (FaceControl, KnobAnglesFollowThePrintedLegendAndPickTheMatchingFrame)
{
    FaceRig rig;
    auto& p = *rig.processor;
    auto threshold = rig.control ("threshold");

    // At its minimum (-96 dB) the threshold points between the ".01" and ".03" marks.
    zqtest::set (p, "threshold", -96.0f);
    EXPECT_NEAR (threshold->angleFor (threshold->position()) * radToDeg, -103.8f, 0.05f);
    // Beyond the ends of the legend the end marks hold; on a mark, its angle.
    EXPECT_FLOAT_EQ (threshold->legendDegrees (-200.0f), -133.5f);
    // The legend's end marks are -133.5 and 138.7 degrees; 0 dB reads the upper end, and -75.79 dB
    // falls exactly on a mark at -21.8 degrees.
    EXPECT_FLOAT_EQ (threshold->legendDegrees (0.0f), 138.7f);
    EXPECT_FLOAT_EQ (threshold->legendDegrees (-75.79f), -21.8f);

    auto ratio = rig.control ("ratio");
    zqtest::set (p, "compression", 100.0f);
    EXPECT_NEAR (ratio->angleFor (ratio->position()) * radToDeg, 148.6f, 1.0e-3f);

    // The strip frame is round(63 (angle + 150) / 300): frame 10 for the threshold at -96 dB.
    const auto painted = render (*threshold);
    // Worked frame: the threshold at -96 dB points at -103.8 degrees, and 63 × (-103.8 + 150) /
    // 300 = 9.70, which rounds to frame 10. Its neighbour, frame 11, must differ from the painted
    // image.
    const auto frame10 = render (*threshold, [&] (juce::Graphics& g) { threshold->paintFrame (g, 10); });
    const auto frame11 = render (*threshold, [&] (juce::Graphics& g) { threshold->paintFrame (g, 11); });
    EXPECT_TRUE (samePixels (painted, frame10));
    EXPECT_FALSE (samePixels (painted, frame11));

    using Kind = ControlSpec::Kind;
    struct Case
    {
        const char* what;
        ControlSpec spec;
        float position;
        float degrees;
    };
    // A lever without an angle table swings ±35 degrees about 0 across three positions. A toggle
    // reads off (180 degrees) at 0.2 and on (0 degrees) at 0.5. A selector with a table takes its
    // entry for the index nearest to 0.74 across three positions, the middle one at 10 degrees. A
    // knob without a legend maps position linearly: -100 + 0.25 × 240 = -40. An unbound knob
    // ignores position and stays at its default angle.
    const std::vector<Case> cases{
        {"three-position lever without angles, middle",
         specOf (Kind::lever, "view:l", [] (ControlSpec& s) { s.positions = 3; }), 0.5f, 0.0f},
        {"three-position lever without angles, right",
         specOf (Kind::lever, "view:l", [] (ControlSpec& s) { s.positions = 3; }), 1.0f, 35.0f},
        {"three-position lever without angles, left",
         specOf (Kind::lever, "view:l", [] (ControlSpec& s) { s.positions = 3; }), 0.0f, -35.0f},
        {"toggle off", specOf (Kind::toggle, "view:t"), 0.2f, 180.0f},
        {"toggle on", specOf (Kind::toggle, "view:t"), 0.5f, 0.0f},
        {"selector by its angle table",
         specOf (Kind::selector, "view:s",
                 [] (ControlSpec& s)
                 {
                     s.positions = 3;
                     s.angles = {-60.0f, 10.0f, 80.0f};
                 }),
         0.74f, 10.0f},
        {"knob without a legend sweeps its range",
         specOf (Kind::knob, "mix",
                 [] (ControlSpec& s)
                 {
                     s.angleMin = -100.0f;
                     s.angleMax = 140.0f;
                 }),
         0.25f, -40.0f},
        {"unbound knob rests at its default angle",
         specOf (Kind::knob, "",
                 [] (ControlSpec& s)
                 {
                     s.unbound = true;
                     s.hasAngleDefault = true;
                     s.angleDefault = 33.0f;
                 }),
         0.9f, 33.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (rig.control (c.spec)->angleFor (c.position) * radToDeg, c.degrees, 1.0e-3f) << c.what;
}

TEST (FaceControl, MeterModesAndTheirScale)
{
    FaceRig rig;
    auto& p = *rig.processor;
    auto vu = rig.control ("vu");

    struct ModeCase
    {
        int index;
        const char* mode;
    };
    // Indices 0 and 1 pick input and output; 2 and any other value, including 7 and -1, give gain
    // change.
    for (const auto& c : std::vector<ModeCase>{{0, "in"}, {1, "out"}, {2, "gr"}, {7, "gr"}, {-1, "gr"}})
    {
        p.setViewProperty ("meter", c.index);
        EXPECT_EQ (vu->vuMode(), c.mode) << c.index;
    }

    // On the printed scale 0 dB stands where the needle rests in gain-change mode.
    EXPECT_NEAR (vu->positionForDb (0.0f), vu->restValue(), 1.0e-6f);
    // Expected values are fractions of a 49.6 + 52.32 degree span measured from -52.32 degrees:
    // the -40 dB mark at -49.13 degrees gives the value here. 30 dB continues the last two marks'
    // slope to 46.41 + 15.92 degrees.
    EXPECT_NEAR (vu->positionForDb (-40.0f), (-49.13f + 52.32f) / (49.6f + 52.32f), 1.0e-6f);
    // Beyond the printed marks the last two marks extrapolate.
    EXPECT_NEAR (vu->positionForDb (30.0f), (46.41f + 15.92f + 52.32f) / (49.6f + 52.32f), 1.0e-5f);

    // Without printed marks, the classic VU law: 0 dB at 0.6857142, -40 dB at -0.06857143.
    auto bare = rig.control (specOf (ControlSpec::Kind::vu, "", [] (ControlSpec& s) { s.source = "out"; }));
    EXPECT_NEAR (bare->positionForDb (0.0f), 0.6857142f, 1.0e-6f);
    EXPECT_NEAR (bare->positionForDb (-40.0f), -0.06857143f, 1.0e-6f);

    // Output modes read the RMS against refDbfs (-18); out+N reads N - 4 dB lower.
    const std::vector<MeterFrame> loud{frameAt (-14.0f, -30.0f, -6.0f, 256), frameAt (-14.0f, -30.0f, -9.0f, 256)};
    // Worked numbers for the loud frames. Output at -14 dBFS against the -18 reference reads +4
    // dB, and out+8 reads 8 - 4 = 4 dB lower, so 0 dB. Input at -30 dBFS reads -12 dB. gr reads -9
    // dB from frames at -6 and -9, and off falls to the -40 dB floor.
    struct TargetCase
    {
        const char* source;
        float db;
    };
    for (const auto& c : std::vector<TargetCase>{
             {"out", 4.0f}, {"out+4", 4.0f}, {"out+8", 0.0f}, {"in", -12.0f}, {"gr", -9.0f}, {"off", -40.0f}})
    {
        // Each meter copies the shared vu's marks and arc, so positionForDb means the same for
        // every source.
        auto m = rig.control (specOf (ControlSpec::Kind::vu, "",
                                      [&] (ControlSpec& s)
                                      {
                                          s.source = c.source;
                                          s.marks = vu->spec.marks;
                                          s.angleMin = vu->spec.angleMin;
                                          s.angleMax = vu->spec.angleMax;
                                      }));
        EXPECT_NEAR (m->vuDeflectionTarget (feedOf (loud)), m->positionForDb (c.db), 1.0e-4f) << c.source;
    }

    // Frames of different lengths weigh by their sample counts.
    auto out = rig.control (specOf (ControlSpec::Kind::vu, "", [] (ControlSpec& s) { s.source = "out"; }));
    const std::vector<MeterFrame> mixed{frameAt (-18.0f, -120.0f, 0.0f, 300), frameAt (-120.0f, -120.0f, 0.0f, 100)};
    // 300 samples at -18 dBFS and 100 of silence average to a mean square of 0.75 × 10^-1.8, about
    // -19.25 dBFS, so the target is about -1.25 dB against the reference.
    const auto expected = 10.0f * std::log10 (0.75f * std::pow (10.0f, -1.8f)) + 18.0f;
    EXPECT_NEAR (out->vuDeflectionTarget (feedOf (mixed)), out->positionForDb (expected), 1.0e-4f);

    // No samples: the needle's floor; only bypassed frames in gain-change mode: the rest value.
    EXPECT_NEAR (out->vuDeflectionTarget (feedOf ({})), out->positionForDb (-40.0f), 1.0e-6f);
    p.setViewProperty ("meter", 2);
    auto bypassedFrame = frameAt (-10.0f, -10.0f, -12.0f);
    bypassedFrame.bypassed = true;
    // When every frame is bypassed in gain-change mode, the needle targets the rest value instead
    // of the frame's -12 dB.
    EXPECT_NEAR (vu->vuDeflectionTarget (feedOf ({bypassedFrame})), vu->restValue(), 1.0e-6f);

    // A scale printed in positive numbers counts reduction upwards.
    auto positive = rig.control (specOf (ControlSpec::Kind::vu, "",
                                         [] (ControlSpec& s)
                                         {
                                             s.source = "gr";
                                             s.angleMin = -45.0f;
                                             s.angleMax = 45.0f;
                                             s.marks = {{0.0f, -45.0f}, {20.0f, 45.0f}};
                                         }));
    // On a scale printed 0 to 20, a -10 dB gain change reads 10, halfway along the arc from -45 to
    // 45 degrees, so 0.5.
    EXPECT_NEAR (positive->vuDeflectionTarget (feedOf ({frameAt (-20.0f, -20.0f, -10.0f)})), 0.5f, 1.0e-6f);
}

TEST (FaceControl, NeedleBallistics)
{
    FaceRig rig;
    rig.processor->setViewProperty ("meter", 1);
    auto vu = rig.control ("vu");
    EXPECT_NEAR (vu->getNeedlePosition(), vu->positionForDb (-40.0f), 1.0e-6f); // at rest in output mode

    // A step to 0 VU: a VU meter's needle is there within 300 ms, overshooting by about one percent.
    const std::vector<MeterFrame> zeroVu{frameAt (-18.0f)};
    const auto start = vu->getNeedlePosition();
    const auto target = vu->positionForDb (0.0f);
    float peak = start, at300ms = 0.0f;
    // 60 ticks at the default 1/30 s make two seconds, and tick 9 is the 300 ms point.
    for (int tick = 1; tick <= 60; ++tick)
    {
        vu->feed (feedOf (zeroVu));
        peak = std::max (peak, vu->getNeedlePosition());
        if (tick == 9)
            at300ms = vu->getNeedlePosition();
    }
    const auto span = target - start;
    EXPECT_GT ((at300ms - start) / span, 0.98f);
    EXPECT_GT ((peak - target) / span, 0.003f);
    EXPECT_LT ((peak - target) / span, 0.02f);
    EXPECT_NEAR (vu->getNeedlePosition(), target, 1.0e-3f);

    // The ballistics hold at any refresh rate, and a long gap counts as a quarter of a second.
    auto at30 = rig.control ("vu");
    auto at60 = rig.control ("vu");
    auto gap = rig.control ("vu");
    auto quarter = rig.control ("vu");
    // Six ticks at 30 Hz and twelve at 60 Hz both cover 0.2 s, and must land within 0.002 of each
    // other.
    for (int i = 0; i < 6; ++i)
        at30->feed (feedOf (zeroVu, 1.0f / 30.0f));
    for (int i = 0; i < 12; ++i)
        at60->feed (feedOf (zeroVu, 1.0f / 60.0f));
    EXPECT_NEAR (at30->getNeedlePosition(), at60->getNeedlePosition(), 2.0e-3f);
    // A 1 s step must move the needle exactly as far as a 0.25 s step, so each step's dt is capped
    // at a quarter second.
    gap->feed (feedOf (zeroVu, 1.0f));
    quarter->feed (feedOf (zeroVu, 0.25f));
    EXPECT_FLOAT_EQ (gap->getNeedlePosition(), quarter->getNeedlePosition());

    // Far beyond the scale the needle stops at its pins and loses its speed there.
    const std::vector<MeterFrame> huge{frameAt (20.0f)}, silence{frameAt (-120.0f)};
    // +20 dBFS is +38 dB against the -18 reference, far past the scale. The needle must stop at
    // 1.08 with no outward speed left.
    for (int i = 0; i < 30; ++i)
        vu->feed (feedOf (huge));
    EXPECT_FLOAT_EQ (vu->getNeedlePosition(), 1.08f);
    EXPECT_GE (0.0f, vu->getNeedleVelocity());
    float lowest = 1.0f;
    // Falling back from the pin through 15 s of silence (60 steps of 0.25 s), the needle must
    // never dip under -0.03.
    for (int i = 0; i < 60; ++i)
    {
        vu->feed (feedOf (silence, 0.25f));
        lowest = std::min (lowest, vu->getNeedlePosition());
    }
    EXPECT_GE (lowest, -0.03f);
}

TEST (FaceControl, LampsLightFromGainChangeLevelsAndParameters)
{
    FaceRig rig;
    auto& p = *rig.processor;
    auto above = rig.control ("led_above");
    auto below = rig.control ("led_below");
    EXPECT_EQ (above->getParameter(), nullptr);
    EXPECT_FALSE (above->isInteractive());

    using Kind = ControlSpec::Kind;
    // Builds a lamp bound to no parameter from a source string. "volts:1" names no source the lamp
    // responds to and must stay dark in every case.
    auto lamp = [&rig] (const char* source)
    { return rig.control (specOf (Kind::lamp, "", [source] (ControlSpec& s) { s.source = source; })); };
    auto power = lamp ("power");
    auto gr = lamp ("gr");
    auto gr6 = lamp ("gr:6");
    auto in6 = lamp ("in:-6");
    auto mixOn = lamp ("param:mix");
    auto qualityOn = lamp ("param:quality");
    auto unknown = lamp ("volts:1");

    struct Case
    {
        bool bypassed;
        float grDb;
        float inPeakDb;
        float mix, quality;
        bool above, below, power, gr, gr6, in6, mixOn, qualityOn;
    };
    // Each row gives bypass, gain change, input peak, mix and quality, then the expected lamps in
    // the order above, below, power, gr, gr:6, in:-6, param:mix, param:quality. In the bypassed
    // row every lamp is dark except gr, which still reads the stored -6 dB.
    const std::vector<Case> cases{
        {false, 0.0f, -20.0f, 100.0f, 0.0f, false, true, true, false, false, false, true, false},
        {false, -0.2f, -6.0f, 0.0f, 1.0f, true, false, true, false, false, true, false, true},
        {false, -6.0f, -3.0f, 0.0f, 0.0f, true, false, true, true, true, true, false, false},
        {true, -6.0f, -3.0f, 100.0f, 1.0f, false, false, false, true, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        zqtest::set (p, "bypass", c.bypassed ? 1.0f : 0.0f);
        zqtest::set (p, "mix", c.mix);
        zqtest::set (p, "quality", c.quality);
        // The gain change comes from the processor's taps; each frame keeps its own grDb at 0 dB.
        p.getTaps().lastGrDb.store (c.grDb);
        auto frame = frameAt (-30.0f);
        // The factor 1.0001 lifts the peak just above the exact dB figure, so the -6 dB row lights
        // in:-6 without relying on a floating-point tie.
        frame.inPeak = std::pow (10.0f, c.inPeakDb / 20.0f) * 1.0001f;
        const std::vector<MeterFrame> frames{frame};
        for (auto* l : {above.get(), below.get(), power.get(), gr.get(), gr6.get(), in6.get(), mixOn.get(),
                        qualityOn.get(), unknown.get()})
            l->feed (feedOf (frames));

        const auto where = "bypassed " + juce::String ((int) c.bypassed) + ", gain change " + juce::String (c.grDb);
        EXPECT_EQ (above->isLampLit(), c.above) << where;
        EXPECT_EQ (below->isLampLit(), c.below) << where;
        EXPECT_EQ (power->isLampLit(), c.power) << where;
        EXPECT_EQ (gr->isLampLit(), c.gr) << where;
        EXPECT_EQ (gr6->isLampLit(), c.gr6) << where;
        EXPECT_EQ (in6->isLampLit(), c.in6) << where;
        EXPECT_EQ (mixOn->isLampLit(), c.mixOn) << where;
        EXPECT_EQ (qualityOn->isLampLit(), c.qualityOn) << where;
        EXPECT_FALSE (unknown->isLampLit()) << where;
    }

    // A feed without frames keeps the last level.
    EXPECT_TRUE (in6->getHasLevel());
    const auto level = in6->getLevelDb();
    in6->feed (feedOf ({}));
    EXPECT_FLOAT_EQ (in6->getLevelDb(), level);
}

TEST (FaceControl, PointerMovesKnobsKeysAndSelectors)
{
    FaceRig rig;
    auto& p = *rig.processor;
    auto mix = rig.control (specOf (ControlSpec::Kind::knob, "mix"), 0.5f);
    const juce::Point<float> at{50.0f, 50.0f};

    struct Drag
    {
        const char* what;
        juce::ModifierKeys mods;
        juce::Point<float> to;
        float expected;
    };
    // The same distance whatever the face's scale against its art (the editor draws it at a quarter).
    for (const auto faceScale : {0.25f, 0.5f, 1.0f})
    {
        // Each face scale gets its own knob, and the same pointer distances must give the same
        // value change at all three scales.
        auto knob = rig.control (specOf (ControlSpec::Kind::knob, "mix"), faceScale);
        // Drags start at (50, 50). Up to y -200 is 250 px and sweeps the whole range; shift gives
        // a tenth of that; 100 px sideways counts a quarter, 100 / 250 × 0.25 = 0.1.
        for (const auto& d : std::vector<Drag>{
                 {"250 pixels up sweeps the whole range", {}, {50.0f, -200.0f}, 1.0f},
                 {"shift: a tenth of that", juce::ModifierKeys::shiftModifier, {50.0f, -200.0f}, 0.1f},
                 {"sideways counts a quarter", {}, {150.0f, 50.0f}, 0.1f},
             })
        {
            zqtest::set (p, "mix", 0.0f);
            knob->mouseDown (mouseAt (*knob, at));
            knob->mouseDrag (mouseAt (*knob, d.to, d.mods, 1, at));
            knob->mouseUp (mouseAt (*knob, d.to, d.mods, 1, at));
            EXPECT_NEAR (zqtest::valueOf (p, "mix"), d.expected, 1.0e-4f) << d.what << " at face scale " << faceScale;
        }
    }

    // Fine moves accumulate over several events.
    zqtest::set (p, "mix", 0.0f);
    mix->mouseDown (mouseAt (*mix, at));
    // Five shifted drags, each 50 px further up from the same mouse-down point, total 250 px, so a
    // tenth of the range: 0.1.
    for (int i = 1; i <= 5; ++i)
        mix->mouseDrag (mouseAt (*mix, {50.0f, 50.0f - 50.0f * (float) i}, juce::ModifierKeys::shiftModifier, 1, at));
    mix->mouseUp (mouseAt (*mix, {50.0f, -200.0f}));
    EXPECT_NEAR (zqtest::valueOf (p, "mix"), 0.1f, 1.0e-4f);

    // The wheel: 0.12 per unit of delta, 0.02 with shift; a reversed wheel turns the other way.
    zqtest::set (p, "mix", 50.0f);
    // set takes mix in its own units, so 50 is half the range. Half a wheel unit adds 0.5 × 0.12 =
    // 0.06, then with shift 0.5 × 0.02 = 0.01. Reversed it takes 0.06 off, and half a unit
    // rightwards takes another 0.06.
    mix->mouseWheelMove (mouseAt (*mix, at), zqtest::wheelBy (0.5f));
    EXPECT_NEAR (zqtest::valueOf (p, "mix"), 0.56f, 1.0e-4f);
    mix->mouseWheelMove (mouseAt (*mix, at, juce::ModifierKeys::shiftModifier), zqtest::wheelBy (0.5f));
    EXPECT_NEAR (zqtest::valueOf (p, "mix"), 0.57f, 1.0e-4f);
    auto reversed = zqtest::wheelBy (0.5f);
    reversed.isReversed = true;
    mix->mouseWheelMove (mouseAt (*mix, at), reversed);
    EXPECT_NEAR (zqtest::valueOf (p, "mix"), 0.51f, 1.0e-4f);
    mix->mouseWheelMove (mouseAt (*mix, at), zqtest::wheelBy (0.0f, 0.5f)); // sideways: rightwards turns down
    EXPECT_NEAR (zqtest::valueOf (p, "mix"), 0.45f, 1.0e-4f);
    mix->timerCallback();

    // Double-click: a knob goes to its default; a key ignores it.
    auto ratio = rig.control ("ratio");
    zqtest::set (p, "compression", 10.0f);
    ratio->mouseDoubleClick (mouseAt (*ratio, at, {}, 2));
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "compression"), p.parameter ("compression")->getDefaultValue());
    auto power = rig.control ("key_power");
    zqtest::set (p, "bypass", 0.0f);
    power->mouseDoubleClick (mouseAt (*power, at, {}, 2));
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "bypass"), 0.0f);

    // A five-position selector steps towards the side clicked and stops at the ends.
    auto selector =
        rig.control (specOf (ControlSpec::Kind::selector, "view:sel", [] (ControlSpec& s) { s.positions = 5; }));
    const auto left = juce::Point<float> (5.0f, 25.0f), right = juce::Point<float> (45.0f, 25.0f);
    std::vector<int> seen;
    // x 45 lies right of the selector's centre and steps up, x 5 steps down. Four right clicks
    // reach index 4, and a fifth leaves it there.
    for (auto point : {right, right, right, right, right, left})
    {
        selector->mouseDown (mouseAt (*selector, point));
        seen.push_back ((int) p.getViewProperty ("sel", -1));
    }
    EXPECT_EQ (seen, (std::vector<int>{1, 2, 3, 4, 4, 3}));

    // Segments pick the segment under the pointer.
    auto segments = rig.control (specOf (ControlSpec::Kind::selector, "view:seg",
                                         [] (ControlSpec& s)
                                         {
                                             s.positions = 3;
                                             s.labels = {"A", "B", "C"};
                                         }));
    segments->style = FaceControl::Style::segments;
    // 90 px splits into three 30 px segments: x 80 falls in the third (index 2), and x 31 just
    // inside the second (index 1).
    segments->setBounds (0, 0, 90, 20);
    segments->mouseDown (mouseAt (*segments, {80.0f, 10.0f}));
    EXPECT_EQ ((int) p.getViewProperty ("seg", -1), 2);
    EXPECT_EQ (segments->segmentAt (31.0f), 1);
}

TEST (FaceControl, LearnMenusLearnClicksHitTestsAndTooltips)
{
    FaceRig rig;
    auto& p = *rig.processor;
    auto knob = rig.control ("threshold");
    auto lamp = rig.control ("led_above");
    auto vu = rig.control ("vu");
    // The knob's centre in its own pixels: the art-space centre minus the art extent's origin,
    // halved, as the radius is below.
    const auto centre = (knob->spec.centre - knob->spec.artExtent().getTopLeft()) * 0.5f;

    knob->mouseDown (zqtest::rightClickAt (*knob, centre));
    lamp->mouseDown (zqtest::rightClickAt (*lamp, {5.0f, 5.0f}));
    // Only the knob asks the host for a menu; the right-click on the lamp adds nothing.
    EXPECT_EQ (rig.host.menus, juce::StringArray ("threshold"));

    // In learn mode a click arms learning instead of moving anything.
    rig.host.learnMode = true;
    const auto before = zqtest::valueOf (p, "threshold");
    knob->mouseDown (mouseAt (*knob, centre));
    knob->mouseDrag (mouseAt (*knob, centre.translated (0.0f, -100.0f), {}, 1, centre));
    knob->mouseUp (mouseAt (*knob, centre));
    knob->mouseWheelMove (mouseAt (*knob, centre), zqtest::wheelBy (1.0f));
    knob->mouseDoubleClick (mouseAt (*knob, centre, {}, 2));
    // Press, drag, release, wheel and double-click together yield one learn click and leave the
    // threshold unchanged.
    EXPECT_EQ (rig.host.learnClicks, juce::StringArray ("threshold"));
    EXPECT_FLOAT_EQ (zqtest::valueOf (p, "threshold"), before);
    rig.host.learnMode = false;

    // A knob takes the pointer on its disc only; the meter and unbound lamps never do.
    const auto r = knob->spec.radius * 0.5f;
    EXPECT_TRUE (knob->hitTest (juce::roundToInt (centre.x), juce::roundToInt (centre.y)));
    // At 1.04 r the pointer is still on the disc and at 1.1 r it is off, so the disc's edge lies
    // between those radii.
    EXPECT_TRUE (knob->hitTest (juce::roundToInt (centre.x + 1.04f * r), juce::roundToInt (centre.y)));
    EXPECT_FALSE (knob->hitTest (juce::roundToInt (centre.x + 1.1f * r), juce::roundToInt (centre.y)));
    EXPECT_FALSE (vu->hitTest (vu->getWidth() / 2, vu->getHeight() / 2));
    EXPECT_FALSE (lamp->hitTest (lamp->getWidth() / 2, lamp->getHeight() / 2));
    auto key = rig.control ("key_input");
    EXPECT_TRUE (key->hitTest (1, 1)); // a key with bounds takes its whole rectangle

    knob->mouseEnter (mouseAt (*knob, centre));
    EXPECT_EQ (knob->getTooltip(), "tip for threshold");
}

TEST (FaceControl, VersionOneFilmStripsPickTheirFrameByPosition)
{
    FaceRig rig;
    // Three solid frames, laid side by side or stacked: red, green, blue.
    const auto strip = [] (bool sideBySide)
    {
        // Each frame is a solid 10 px square within a 30 by 10 or 10 by 30 strip.
        juce::Image image (juce::Image::ARGB, sideBySide ? 30 : 10, sideBySide ? 10 : 30, true);
        const juce::Colour colours[]{juce::Colours::red, juce::Colours::lime, juce::Colours::blue};
        for (int i = 0; i < 3; ++i)
            image.clear (sideBySide ? juce::Rectangle<int> (10 * i, 0, 10, 10)
                                    : juce::Rectangle<int> (0, 10 * i, 10, 10),
                         colours[i]);
        return image;
    };

    for (const auto sideBySide : {true, false})
    {
        const auto image = strip (sideBySide);
        // The lookup returns the strip only for the spec's "v1.png" name and an empty image for
        // any other.
        const auto lookup = [image] (const juce::String& name) { return name == "v1.png" ? image : juce::Image(); };
        const auto spec = specOf (ControlSpec::Kind::knob, "mix", [] (ControlSpec& s) { s.filmstrip = "v1.png"; });
        FaceControl knob (*rig.processor, rig.host, rig.lookAndFeel, spec, true, lookup);
        knob.setBounds (0, 0, 20, 20);

        struct Case
        {
            float mix;
            juce::Colour colour;
        };
        // Mix 0, 50 and 100 pick the first, middle and last frame, whichever way the frames are
        // laid out. The centre pixel of the 20 px control shows the chosen frame's colour.
        for (const auto& c :
             std::vector<Case>{{0.0f, juce::Colours::red}, {50.0f, juce::Colours::lime}, {100.0f, juce::Colours::blue}})
        {
            zqtest::set (*rig.processor, "mix", c.mix);
            EXPECT_EQ (render (knob).getPixelAt (10, 10), c.colour) << sideBySide << " " << c.mix;
        }
    }
}

// A knob with a printed scale travels in angle: from the default at the end stop, the first pixels of a drag turn
// the knob, the travel is spread evenly over the printed arc, and values past the last mark sit at the end stop.
TEST (FaceControl, AKnobWithAPrintedScaleIsDraggedInAngle)
{
    FaceRig rig;
    auto& p = *rig.processor;
    auto knob = rig.control ("threshold", 0.25f);
    const juce::Point<float> at{40.0f, 40.0f};
    // Reads the knob's current angle in degrees; low and high are the angles at the start and end
    // of the range.
    const auto degrees = [&knob] { return knob->angleFor (knob->position()) / orvane::hw::degToRad; };
    const auto low = knob->angleFor (0.0f) / orvane::hw::degToRad, high = knob->angleFor (1.0f) / orvane::hw::degToRad;
    ASSERT_GT (high - low, 200.0f);

    const auto dragDown = [&] (float pixels)
    {
        knob->mouseDown (mouseAt (*knob, at));
        knob->mouseDrag (mouseAt (*knob, at.translated (0.0f, pixels), {}, 1, at));
        knob->mouseUp (mouseAt (*knob, at.translated (0.0f, pixels), {}, 1, at));
    };

    struct Case
    {
        float pixels;
        float travelled; // of the arc from the end stop
    };
    // 250 px of downward drag cover the whole arc, in proportion: 5 px is 2 %, 25 px is 10 % and
    // 125 px is half.
    for (const auto c : {Case{5.0f, 0.02f}, Case{25.0f, 0.1f}, Case{125.0f, 0.5f}, Case{250.0f, 1.0f}})
    {
        zqtest::set (p, "threshold", 0.0f); // the default, past the last mark
        EXPECT_FLOAT_EQ (degrees(), high);
        dragDown (c.pixels);
        EXPECT_NEAR (degrees(), high - c.travelled * (high - low), 0.5f) << c.pixels << " pixels";
    }
    EXPECT_FLOAT_EQ (knob->position(), 0.0f) << "the whole travel reaches the range's start";

    // Any value past the last mark stands at the end stop: the first pixel down leaves it for the scale.
    zqtest::set (p, "threshold", -20.0f);
    EXPECT_FLOAT_EQ (degrees(), high);
    // From -20 dB, which also shows at the end stop, a single pixel down drops the value below -35
    // dB while the angle moves less than 2 degrees.
    dragDown (1.0f);
    auto* threshold = p.parameter ("threshold");
    EXPECT_LT (threshold->convertFrom0to1 (threshold->getValue()), -35.0f);
    EXPECT_GT (degrees(), high - 2.0f);

    // The wheel moves along the same travel.
    zqtest::set (p, "threshold", 0.0f);
    // Half a wheel unit down moves 0.5 × 0.12 = 0.06 of the arc, the same 0.12 per unit that the
    // mix knob's wheel moves through its range.
    knob->mouseWheelMove (mouseAt (*knob, at), zqtest::wheelBy (-0.5f));
    EXPECT_NEAR (degrees(), high - 0.06f * (high - low), 0.5f);
    knob->timerCallback();
}
