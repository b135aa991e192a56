/*
 * Tests the editor's display unit: its header, panes, dividers, trace toggles and the advanced
 * strip of parameters that have no control on the face. They also cover how it keys and collects
 * transfer curves from its probe, how mode-line placeholders expand to parameter values, and how
 * the key lamp and readouts follow an external side-chain key. Each test builds a fresh processor
 * from the fixture and a real `Editor` around it, then reads the unit through the editor.
 */
#include "client/hw/displays/HwGrHistoryDisplay.h"
#include "client/hw/displays/HwReadoutsDisplay.h"
#include "client/hw/editor/HwEditor.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using orvane::hw::DisplayUnit;
using orvane::hw::Editor;

TEST (DisplayUnit, HoldsThePanesAndTheControlsTheFaceHasNoRoomFor)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    auto& unit = editor.getDisplayUnit();

    EXPECT_FLOAT_EQ (unit.preferredHeight(), 212.0f + 30.0f + 64.0f);
    EXPECT_EQ (unit.getHeader(), juce::String::fromUTF8 ("GAIN REDUCTION HISTORY \xc2\xb7 TRANSFER \xc2\xb7 METER"));
    ASSERT_EQ (unit.getDisplays().size(), 4u);
    ASSERT_NE (unit.getTransferDisplay(), nullptr);
    // Four panes are separated by three dividers, and exactly one pane is the transfer display.
    EXPECT_EQ (unit.getDividers().size(), 3u);

    juce::StringArray traces;
    // Label and key are joined into one string, so that both fields and the order of the traces
    // are checked in a single comparison.
    for (const auto& t : unit.getTraceKeys())
        traces.add (t.label + "=" + t.key);
    EXPECT_EQ (traces, juce::StringArray ({"INPUT=traceIn", "OUTPUT=traceOut", "GR=traceGr"}));

    // The advanced strip carries exactly the parameters without a control on the face, bound to them.
    EXPECT_EQ (DisplayUnit::paramsOffPanel (*processor, editor.getLayout()),
               juce::StringArray ({"mix", "scHighpass", "scSource", "quality"}));
    const auto& advanced = unit.getAdvanced();
    ASSERT_EQ (advanced.size(), 4u);
    EXPECT_EQ (advanced[0]->spec.label, "MIX");
    EXPECT_EQ (advanced[1]->spec.label, "SC HPF");
    EXPECT_EQ (advanced[2]->spec.label, "SC SOURCE"); // beside the filter of the same side chain
    EXPECT_EQ (advanced[3]->spec.label, "QUALITY");
    // Every advanced control must be bound to the processor's parameter with the id in its spec,
    // and must sit with its centre inside the strip.
    for (size_t i = 0; i < advanced.size(); ++i)
    {
        ASSERT_NE (advanced[i]->getParameter(), nullptr);
        EXPECT_EQ (advanced[i]->getParameter(), processor->parameter (advanced[i]->spec.param));
        EXPECT_TRUE (unit.stripArea().contains (advanced[i]->getBounds().toFloat().getCentre()));
    }
    // A two-choice switch is 48 pixels wide, or as wide as its words need; knobs in different groups sit further
    // apart.
    EXPECT_EQ (advanced[3]->style, orvane::hw::FaceControl::Style::segments);
    EXPECT_EQ (advanced[3]->getWidth(), 48);
    EXPECT_EQ (advanced[2]->style, orvane::hw::FaceControl::Style::segments);
    // The measured width of the word "external" in the strip's 8.4-point bold font. The source
    // switch must be at least twice that wide, which is wider than the fixed 48 of the quality
    // switch.
    const auto words = editor.getLookAndFeel().theme.font (8.4f, true).getStringWidthFloat ("external");
    EXPECT_GE ((float) advanced[2]->getWidth(), 2.0f * words);
    EXPECT_LE (advanced[2]->getRight(), advanced[3]->getX());
    // The gap from MIX to SC HPF exceeds MIX's own width, so the two knobs are spaced apart rather
    // than packed edge to edge.
    EXPECT_GT (advanced[1]->getX() - advanced[0]->getX(), advanced[0]->getWidth());

    // Panes sit inside the screen, left to right, without overlapping.
    const auto screen = unit.screenArea();
    // `right` holds the previous pane's right edge, starting at 0, so that each pane must begin at
    // or after the end of the one before.
    int right = 0;
    for (const auto& pane : unit.getDisplays())
    {
        EXPECT_TRUE (screen.contains (pane->getBounds().toFloat())) << pane->title;
        EXPECT_GE (pane->getX(), right);
        right = pane->getRight();
    }

    // Each toggle flips the stored view property. The read passes `true` as fallback, so a trace
    // with no stored value counts as on.
    unit.toggleTrace ("traceGr");
    EXPECT_FALSE ((bool) processor->getViewProperty ("traceGr", true));
    unit.toggleTrace ("traceGr");
    EXPECT_TRUE ((bool) processor->getViewProperty ("traceGr", true));
}

TEST (DisplayUnit, RequestsACurveOncePerDistinctSettingAndShowsTheLast)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    auto& unit = editor.getDisplayUnit();

    // Calling twice with unchanged settings must leave the key as it was, so the same setting is
    // not measured twice.
    unit.updateCurve (48000.0);
    const auto first = unit.getCurveKey();
    unit.updateCurve (48000.0);
    EXPECT_EQ (unit.getCurveKey(), first) << "an unchanged setting is measured once";

    // A knob sweep: a new key per setting; only the last setting's curve arrives.
    juce::StringArray keys;
    // Threshold moves from -60 to -50 in 1 dB steps; each of the 11 settings must produce a key
    // not seen before.
    for (int step = 0; step <= 10; ++step)
    {
        zqtest::set (*processor, "threshold", -60.0f + (float) step);
        unit.updateCurve (48000.0);
        keys.addIfNotAlreadyThere (unit.getCurveKey());
    }
    EXPECT_EQ (keys.size(), 11);

    zqtest::set (*processor, orvane::hw::bypassId, 1.0f);
    unit.updateCurve (48000.0);
    // With bypass on at 48 kHz, the key must carry the bypass marker together with the rate.
    EXPECT_TRUE (unit.getCurveKey().contains ("B48000")) << unit.getCurveKey();

    // Waits up to 500 x 10 ms = 5 s for the probe to finish. The following `updateCurve` is what
    // moves the finished result into the transfer display.
    for (int i = 0; i < 500 && !unit.getCurveProbe()->hasResult(); ++i)
        juce::Thread::sleep (10);
    unit.updateCurve (48000.0);
    const auto& curve = unit.getTransferDisplay()->curve;
    // The bypassed curve has 21 points, each with output equal to input.
    ASSERT_EQ (curve.size(), 21u) << "the bypassed identity line";
    for (const auto& [in, out] : curve)
        EXPECT_FLOAT_EQ (in, out);

    // A change of sample rate alone is a new setting.
    const auto before = unit.getCurveKey();
    unit.updateCurve (96000.0);
    EXPECT_NE (unit.getCurveKey(), before);
}

TEST (DisplayUnit, ModeLinesFillInParameterValues)
{
    auto processor = zqtest::makeProcessor();
    zqtest::set (*processor, "compression", 4.0f);
    zqtest::set (*processor, "quality", 1.0f);

    struct Case
    {
        const char* line;
        const char* expected;
    };
    // Expected expansions: an empty line stays empty, and `{compression}` becomes the formatted
    // value. A name with a choice list picks the entry for the value (quality 1 gives the second
    // word). An unknown name expands to nothing while an unclosed brace stays literal. Spaces
    // around the name are ignored, and compression 4 with the list a|b|c yields b.
    const Case cases[] = {
        {"", ""},
        {"RATIO {compression}", "RATIO 4.0:1"},
        {"{quality|normal|oversampled} mode", "oversampled mode"},
        {"{nothing} left {", " left {"},
        {"no placeholders", "no placeholders"},
        {"{ compression |a|b|c}!", "b!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvane::hw::expandModeLine (*processor, c.line), c.expected) << c.line;
}

TEST (DisplayUnit, TheKeyLampAndTheInputReadoutFollowTheExternalKey)
{
    auto processor = zqtest::makeProcessor();
    Editor editor (*processor);
    auto& unit = editor.getDisplayUnit();
    ASSERT_NE (unit.keySourceControl(), nullptr);
    EXPECT_EQ (unit.keySourceControl()->getParameter(), processor->parameter ("scSource"));
    // The lamp sits under its switch, inside the strip.
    const auto lamp = unit.keyLampArea();
    EXPECT_TRUE (unit.stripArea().contains (lamp));
    EXPECT_LT (lamp.getCentreX(), (float) unit.keySourceControl()->getBounds().getCentreX());
    EXPECT_GT (lamp.getX(), (float) unit.keySourceControl()->getX());
    EXPECT_GT (lamp.getY(), (float) unit.keySourceControl()->getBottom());

    orvane::hw::ReadoutsDisplay* readouts = nullptr;
    orvane::hw::GrHistoryDisplay* history = nullptr;
    for (const auto& d : unit.getDisplays())
    {
        if (auto* r = dynamic_cast<orvane::hw::ReadoutsDisplay*> (d.get()))
            readouts = r;
        if (auto* h = dynamic_cast<orvane::hw::GrHistoryDisplay*> (d.get()))
            history = h;
    }
    ASSERT_NE (readouts, nullptr);
    ASSERT_NE (history, nullptr);

    // Builds one frame in which the input and the key differ: input mean square 0.25 is 10 log10
    // 0.25, about -6 dB; key mean square 0.01 and key peak 0.1 are both -20 dB.
    auto feed = [&] (bool external, bool present)
    {
        orvane::hw::MeterFrame frame;
        frame.samples = 512;
        frame.inPeak = 0.5f;
        frame.inMeanSquare = 0.25f;  // -6 dB
        frame.keyMeanSquare = 0.01f; // -20 dB
        frame.keyPeak = 0.1f;
        frame.keyExternal = external;
        frame.keyPresent = present;
        orvane::hw::UiFeed f;
        f.frames = &frame;
        f.frameCount = 1;
        unit.feed (f);
    };

    using Key = DisplayUnit::KeyState;
    struct Case
    {
        bool external, present;
        Key state;
        float inputDb, inputPeakDb;
    };
    // The state is active only when the key is external and present, missing when it is external
    // but absent, and otherwise off. The input readout and the history's input band show the key's
    // -20 dB whenever the key is external, and the input's -6 dB otherwise.
    for (const auto& c : {Case{false, true, Key::off, -6.0f, -6.0f}, Case{true, true, Key::active, -20.0f, -20.0f},
                          Case{true, false, Key::missing, -20.0f, -20.0f}, Case{false, false, Key::off, -6.0f, -6.0f}})
    {
        feed (c.external, c.present);
        EXPECT_EQ (unit.getKeyState(), c.state) << c.external << c.present;
        EXPECT_NEAR (readouts->inDb, c.inputDb, 0.1f) << c.external << c.present;
        // The readouts pane receives the external flag as given, whether or not a key signal is
        // present.
        EXPECT_EQ (readouts->keyExternal, c.external);
        // The history's input band: the newest slot is the last one of the ring.
        EXPECT_NEAR (history->inHistory[(size_t) history->ringIndex (orvane::hw::GrHistoryDisplay::length - 1)],
                     c.inputPeakDb, 0.1f);
    }
}
