/*
 * Runs the offline tool's curve command as a child process and compares what it prints, or the
 * picture it draws, with what the in-process transfer probe gives. expectedOutput formats a curve
 * the way the tool is expected to: one line of input and output level per point, then a summary
 * line with the measured threshold and ratio. The tests check these cases: a measurement from
 * settings applied to a processor made the way a host makes one; bypass giving the identity line;
 * the picture's size; refusal of bad arguments with exit code 1 and a single message; and the
 * choice of key input leaving the curve unchanged.
 */
#include "client/hw/displays/HwTransferDisplay.h"
#include "client/hw/displays/HwTransferProbe.h"
#include "support/ProcessorFixture.h"
#include "support/ToolRunner.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using orvane::hw::TransferDisplay;
using orvane::hw::TransferProbe;
using zqtest::runTool;

namespace
{
juce::String expectedOutput (const TransferProbe::Curve& curve)
{
    juce::StringArray lines;
    // Both levels are rounded to three decimal places, so the match with the tool is textual, not
    // numeric.
    for (const auto& [in, out] : curve)
        lines.add (juce::String (in, 3) + " " + juce::String (out, 3));
    const auto threshold = TransferDisplay::measuredThreshold (curve);
    const auto ratio = TransferDisplay::measuredRatio (curve);
    // A missing threshold, or an empty ratio string, is printed as "none". A curve with neither
    // ends in "threshold none ratio none".
    lines.add ("threshold " + (threshold ? juce::String (*threshold, 3) : juce::String ("none")) + " ratio " +
               (ratio.isNotEmpty() ? ratio : juce::String ("none")));
    return lines.joinIntoString ("\n");
}
} // namespace

TEST (CurveTool, PrintsTheProbesMeasurementOfTheGivenSettings)
{
    auto processor = zqtest::makeProcessor();
    zqtest::set (*processor, "threshold", -40.0f);
    zqtest::set (*processor, "compression", 4.0f);
    zqtest::set (*processor, "outputGain", 3.0f);
    std::vector<float> values;
    // Collects every parameter's normalised value in the spec's order, which is the form the probe
    // takes. Threshold -40, compression 4 and output gain 3 are set, and every other parameter
    // stays at its default.
    for (const auto& p : processor->getSpec().params)
        values.push_back (processor->parameter (p.id)->getValue());
    // The rate of 44100 is also passed to the tool below, so both measurements run at the same
    // sample rate.
    const auto curve = TransferProbe::measure (processor->getSpec(), values, 44100.0, [] { return false; });
    // These checks make sure the probe gave a real, measurable curve, so the comparison cannot
    // pass on two empty results.
    ASSERT_EQ (curve.size(), 21u);
    ASSERT_TRUE (TransferDisplay::measuredThreshold (curve).has_value());

    // Mixes the "--set name=value" and "--set=name=value" spellings, so the test expects the tool
    // to accept both.
    const auto outcome = runTool (
        {"curve", "--set", "threshold=-40", "--set=compression=4", "--set", "outputGain=3", "--rate", "44100"});
    EXPECT_EQ (outcome.exitCode, 0u);
    EXPECT_EQ (outcome.output, expectedOutput (curve));
}

TEST (CurveTool, BypassPrintsTheIdentityLine)
{
    // Compression 20 is set alongside bypass, so the identity line shows that bypass overrides the
    // other settings.
    const auto outcome = runTool ({"curve", "--bypass", "--set", "compression=20"});
    EXPECT_EQ (outcome.exitCode, 0u);
    EXPECT_EQ (outcome.output, expectedOutput (TransferProbe::identityLine()));
    EXPECT_TRUE (outcome.output.endsWith ("threshold none ratio none"));
}

TEST (CurveTool, DrawsThePaneToAPicture)
{
    const auto folder = juce::File::createTempFile ("zq-curve");
    ASSERT_TRUE (folder.createDirectory());
    const auto png = folder.getChildFile ("transfer.png");

    // Only the width is given. The test expects the tool to choose the 392-pixel height by itself.
    const auto outcome =
        runTool ({"curve", "--set", "threshold=-30", "--png", png.getFullPathName(), "--width", "598"});
    EXPECT_EQ (outcome.exitCode, 0u) << outcome.output;
    const auto image = juce::ImageFileFormat::loadFrom (png);
    EXPECT_EQ (image.getWidth(), 598);
    EXPECT_EQ (image.getHeight(), 392);
    folder.deleteRecursively();
}

TEST (CurveTool, RefusesBadArgumentsWithOneLine)
{
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // Each message is matched as a prefix after the tool's name. Because of this, the "nan" case
    // needs only the start of the rate message, not the echoed value.
    const Case cases[] = {
        {{"curve", "--rate", "0"}, "--rate needs a sample rate in Hz from 1000 to 768000, got '0'"},
        {{"curve", "--rate", "nan"}, "--rate needs a sample rate"},
        {{"curve", "--rate"}, "--rate needs a value"},
        {{"curve", "--set", "nothing=1"}, "--set: unknown parameter 'nothing'"},
        {{"curve", "--width", "400"}, "--width only applies to a picture"},
        {{"curve", "--png", "x.png", "--width", "99999"}, "--width needs a whole number of pixels"},
        {{"curve", "extra"}, "unknown argument 'extra'"},
    };
    for (const auto& c : cases)
    {
        const auto outcome = runTool (c.args);
        // Bad arguments must give exit code 1. The failure message shows the command that was run.
        EXPECT_EQ (outcome.exitCode, 1u) << c.args.joinIntoString (" ");
        EXPECT_TRUE (outcome.output.startsWith ("zq-t42: " + juce::String (c.message))) << outcome.output;
    }
}

TEST (CurveTool, MeasuresTheUnitsOwnInputWhateverKeyIsChosen)
{
    const auto internal = zqtest::runTool ({"curve", "--set", "threshold=-30", "--set", "compression=4"});
    // Choosing the external key source must not change the printed curve. The test expects the
    // measurement to drive the unit's own input as its key either way.
    const auto external = zqtest::runTool (
        {"curve", "--set", "threshold=-30", "--set", "compression=4", "--set", "scSource=external"});
    ASSERT_EQ (internal.exitCode, 0u) << internal.output;
    ASSERT_EQ (external.exitCode, 0u) << external.output;
    EXPECT_EQ (external.output, internal.output);
}
