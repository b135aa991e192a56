/*
 * Runs the tool's snapshot command, which draws the plug-in's face or whole window into a PNG. The
 * tests check picture sizes and the state lines printed for meters and lamps. The fixture makes a
 * temporary folder holding a one-second stereo 1 kHz tone for --play and removes the folder
 * afterwards; path builds file names inside it. The tests cover the face at rest and after playing
 * audio, the window at several zooms with its displays open or closed, and refused arguments that
 * must leave an existing output untouched.
 */
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
using zqtest::runTool;

class SnapshotTool : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("zq-snapshot");
        ASSERT_TRUE (folder.createDirectory());
        tone = folder.getChildFile ("tone.wav");
        // A sine of amplitude 0.5: -9 dBFS RMS, which a meter referenced to -18 dBFS reads as +9.
        juce::AudioBuffer<float> audio (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * i / 48000.0));
        ASSERT_TRUE (zqtest::writeWav (tone, audio));
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Returns the full path of a name inside the test folder, for outputs the tool is asked to
    // write.
    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder, tone;
};
} // namespace

TEST_F (SnapshotTool, DrawsTheFaceWhereTheAudioLeftTheMeterAndLamps)
{
    // No audio is played, so this is the face at rest.
    const auto quiet = runTool ({"snapshot", path ("rest.png"), "--face", "--width", "400"});
    ASSERT_EQ (quiet.exitCode, 0u) << quiet.output;
    EXPECT_TRUE (quiet.output.contains ("meter gr, needle at 0.656")) << quiet.output;
    EXPECT_TRUE (quiet.output.contains ("lamp led_below lit")) << quiet.output;
    const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile ("rest.png"));
    // A face 400 pixels wide comes out 160 high, a 5:2 shape.
    EXPECT_EQ (picture.getWidth(), 400);
    EXPECT_EQ (picture.getHeight(), 160);

    // +9 on the scale lies between the 0 and +10 marks: 0.797 of the needle's throw.
    const auto input =
        runTool ({"snapshot", path ("input.png"), "--face", "--play", tone.getFullPathName(), "--meter", "input"});
    ASSERT_EQ (input.exitCode, 0u) << input.output;
    EXPECT_TRUE (input.output.contains ("meter in, needle at 0.79")) << input.output;
    // The one-second tone is reported as 30 refreshes of the face.
    EXPECT_TRUE (input.output.contains ("played 1.00 s in 30 refreshes")) << input.output;

    const auto compressed = runTool ({"snapshot", path ("gr.png"), "--face", "--play", tone.getFullPathName(), "--set",
                                      "threshold=-50", "--set", "compression=4", "--scale", "2"});
    ASSERT_EQ (compressed.exitCode, 0u) << compressed.output;
    EXPECT_TRUE (compressed.output.contains ("lamp led_above lit")) << compressed.output;
    EXPECT_TRUE (compressed.output.contains ("lamp led_below dark")) << compressed.output;
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.getChildFile ("gr.png")).getWidth(), 1600);

    const auto bypassed = runTool ({"snapshot", path ("bypass.png"), "--face", "--play", tone.getFullPathName(),
                                    "--set", "threshold=-50", "--set", "bypass=on"});
    ASSERT_EQ (bypassed.exitCode, 0u) << bypassed.output;
    EXPECT_TRUE (bypassed.output.contains ("lamp led_above dark")) << bypassed.output;
    EXPECT_TRUE (bypassed.output.contains ("lamp led_below dark")) << bypassed.output;
}

TEST_F (SnapshotTool, DrawsTheWholeWindowAtItsZoomWithTheDisplaysOpenOrClosed)
{
    struct Case
    {
        juce::StringArray extra;
        int width;
    };
    int openHeight = 0, closedHeight = 0;
    // Order matters here: the first case records openHeight before the scale-2 case compares
    // against it.
    for (const auto& c : std::vector<Case>{{{}, 1200},
                                           {{"--scale", "0.75"}, 900},
                                           {{"--scale", "2"}, 2400},
                                           {{"--width", "1500"}, 1500},
                                           {{"--display", "closed"}, 1200}})
    {
        auto args = juce::StringArray{"snapshot", path ("window.png")};
        args.addArray (c.extra);
        const auto outcome = runTool (args);
        ASSERT_EQ (outcome.exitCode, 0u) << outcome.output;
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile ("window.png"));
        EXPECT_EQ (picture.getWidth(), c.width) << args.joinIntoString (" ");
        if (c.extra.isEmpty())
            openHeight = picture.getHeight();
        if (c.extra.contains ("closed"))
            closedHeight = picture.getHeight();
        // StringArray::contains matches whole entries, so only the --scale 2 case matches "2", and
        // --width 1500 does not.
        if (c.extra.contains ("2"))
            EXPECT_NEAR (picture.getHeight(), 2 * openHeight, 1);
    }
    EXPECT_GT (openHeight, closedHeight) << "the displays add height below the face";

    // Played audio reaches the face inside the window too.
    const auto played = runTool ({"snapshot", path ("played.png"), "--play", tone.getFullPathName(), "--set",
                                  "threshold=-50", "--set", "compression=4"});
    ASSERT_EQ (played.exitCode, 0u) << played.output;
    EXPECT_TRUE (played.output.contains ("lamp led_above lit")) << played.output;
}

TEST_F (SnapshotTool, RefusesBadRequestsAndLeavesTheOutputAlone)
{
    const auto output = folder.getChildFile ("out.png");
    ASSERT_TRUE (output.replaceWithText ("precious"));

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // Each case pairs an argument list with part of the expected message. The final check shows
    // the existing output was never touched.
    const std::vector<Case> cases{
        {{"snapshot"}, "snapshot needs one output file"},
        {{"snapshot", output.getFullPathName(), "--meter", "loudness"}, "--meter needs input, output or gr"},
        {{"snapshot", output.getFullPathName(), "--width", "12"}, "--width needs a whole number of pixels"},
        {{"snapshot", output.getFullPathName(), "--width", "4294967312"}, "--width needs a whole number of pixels"},
        {{"snapshot", output.getFullPathName(), "--scale", "9"}, "--scale needs a pixel density"},
        {{"snapshot", output.getFullPathName(), "--play", path ("missing.wav")}, "no such file"},
        {{"snapshot", output.getFullPathName(), "--play", output.getFullPathName()}, "not an audio file"},
        {{"snapshot", output.getFullPathName(), "--set", "ratio=3"}, "unknown parameter 'ratio'"},
        {{"snapshot", output.getFullPathName(), "--sparkle"}, "unknown option '--sparkle'"},
        {{"snapshot", output.getFullPathName(), "--width"}, "--width needs a value"},
        {{"snapshot", output.getFullPathName(), "--display", "half"}, "--display needs open or closed"},
        {{"snapshot", output.getFullPathName(), "--no-art"}, "--no-art draws the face alone"},
    };
    for (const auto& c : cases)
    {
        const auto outcome = runTool (c.args);
        // Unlike the render tests, a refusal here must exit with exactly 1.
        EXPECT_EQ (outcome.exitCode, 1u) << c.args.joinIntoString (" ");
        EXPECT_TRUE (outcome.output.contains (c.message)) << outcome.output;
        EXPECT_EQ (output.loadFileAsString(), "precious") << c.args.joinIntoString (" ");
    }
}
