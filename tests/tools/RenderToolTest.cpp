/*
 * Drives the command-line tool's render command through runTool and checks its exit code, its
 * printed report and the WAV files it writes. A fixture makes a fresh temporary folder before each
 * test and deletes it afterwards. The folder holds a 20000-sample stereo tone as the input.
 * writeTone and the shared WAV helpers make further inputs and read results back. The tests cover
 * refused arguments, sample alignment at each quality, mono input and the parameter list, refusal
 * to overwrite the input under another name, and how a short or ignored key file is handled.
 */
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <unistd.h>

namespace
{
using zqtest::runTool;

// Writes a 441 Hz sine of amplitude 0.5, shifting each channel by its index in radians so the
// channels differ: channel 1 starts at 0.5·sin(1) ≈ 0.42. A fatal assertion here leaves only this
// helper, not the calling test.
void writeTone (const juce::File& file, int channels, int length, double rate = 48000.0)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, 0.5f * (float) std::sin (2.0 * M_PI * 441.0 * i / rate + ch));
    ASSERT_TRUE (zqtest::writeWav (file, audio, rate));
}

using zqtest::readWav;

class RenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only supplies an unused name. createDirectory turns it into the folder
        // that holds every file of the test, so TearDown can remove them all at once.
        folder = juce::File::createTempFile ("zq-render");
        ASSERT_TRUE (folder.createDirectory());
        input = folder.getChildFile ("in.wav");
        // The shared input is 20000 stereo samples at 48 kHz, about 0.42 s.
        writeTone (input, 2, 20000);
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder, input;
};
} // namespace

TEST_F (RenderTool, RefusesBadRequestsWithOneLineAndLeavesTheOutputAlone)
{
    const auto output = folder.getChildFile ("out.wav");
    // The output is filled with text so that any write by a refused render, even a truncation,
    // shows up in the final check of each case.
    ASSERT_TRUE (output.replaceWithText ("precious"));
    const auto notAudio = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const juce::String in = input.getFullPathName(), out = output.getFullPathName();
    // Each file is valid audio that breaks one key rule: four channels, or a 44.1 kHz rate against
    // the 48 kHz input.
    const auto fourChannels = folder.getChildFile ("four.wav"), otherRate = folder.getChildFile ("44k.wav");
    writeTone (fourChannels, 4, 1000);
    writeTone (otherRate, 2, 1000, 44100.0);
    // Each case pairs an argument list with a piece of the expected one-line error, which is
    // matched as a substring of the output.
    const Case cases[] = {
        {{"render", in, out, "--key"}, "--key needs a file"},
        {{"render", in, out, "--key", folder.getChildFile ("gone.wav").getFullPathName()}, "no such file"},
        {{"render", in, out, "--key", folder.getFullPathName()}, "it is a folder"},
        {{"render", in, out, "--key", notAudio.getFullPathName()}, "not an audio file"},
        {{"render", in, out, "--key", fourChannels.getFullPathName()}, "only a mono or stereo key"},
        {{"render", in, out, "--key", otherRate.getFullPathName()}, "the rates must be the same"},
        {{"render", in, out, "--key", out}, "is the key file itself"},
        {{"render", in, out, "--set", "treshold=-30"}, "unknown parameter 'treshold'"},
        {{"render", in, out, "--set", "threshold=-120"}, "out of range"},
        {{"render", in, out, "--set", "threshold=loud"}, "not a number"},
        {{"render", in, out, "--set", "quality=4x"}, "expected one of 1x, 2x"},
        {{"render", in, out, "--set", "threshold"}, "expected id=value"},
        {{"render", in, out, "--block", "0"}, "block size"},
        // Numbers are read in full: these wrapped to 2x and to blocks of 512.
        {{"render", in, out, "--set", "quality=4294967297"}, "--set quality=4294967297: expected one of 1x, 2x"},
        {{"render", in, out, "--block", "4294967808"}, "--block needs a whole number of samples from 1 to 65536"},
        {{"render", in, out, "--block", "-512"}, "--block needs a whole number"},
        {{"render", in, out, "--set", "threshold=-30-"}, "--set threshold=-30-: not a number"},
        {{"render", folder.getFullPathName(), out}, "it is a folder"},
        {{"render", in, folder.getFullPathName()}, "it is a folder"},
        {{"render", notAudio.getFullPathName(), out}, "not an audio file"},
        {{"render", folder.getChildFile ("missing.wav").getFullPathName(), out}, "no such file"},
        {{"render", in}, "needs an input and an output"},
        {{"render", in, out, "--frobnicate"}, "unknown option"},
    };

    for (const auto& c : cases)
    {
        const auto outcome = runTool (c.args);
        // Any nonzero exit counts as a refusal, and the joined arguments name the failing case.
        EXPECT_NE (outcome.exitCode, 0u) << c.args.joinIntoString (" ");
        EXPECT_TRUE (outcome.output.contains (c.message)) << outcome.output;
        // Once the trailing newline is trimmed, no newline may remain, so the error fits on a
        // single line.
        EXPECT_EQ (outcome.output.trim().indexOfChar ('\n'), -1) << outcome.output;
        EXPECT_EQ (output.loadFileAsString(), "precious") << c.args.joinIntoString (" ");
    }
}

TEST_F (RenderTool, LinesTheOutputUpWithTheInputAtAnyLatency)
{
    // With mix at 0 the output is the dry input; at 2x it is 64 samples late inside, and must not be in the file.
    for (const auto* quality : {"1x", "2x"})
    {
        const auto output = folder.getChildFile (juce::String ("out-") + quality + ".wav");
        // With mix=0 the file is the dry input. A block of 300 does not divide 20000, so the last
        // block is partial.
        const auto outcome = runTool ({"render", input.getFullPathName(), output.getFullPathName(), "--set", "mix=0",
                                       "--set", juce::String ("quality=") + quality, "--block", "300"});
        ASSERT_EQ (outcome.exitCode, 0u) << outcome.output;
        // The report pads the label to a fixed column and gives 64 samples of latency at 2x and
        // none at 1x.
        EXPECT_TRUE (outcome.output.contains (juce::String ("latency         ") + (quality[0] == '2' ? "64" : "0")))
            << outcome.output;

        const auto in = readWav (input), out = readWav (output);
        // Equal length shows that the latency was trimmed from the file rather than appended to
        // it.
        ASSERT_EQ (out.getNumSamples(), in.getNumSamples());
        ASSERT_EQ (out.getNumChannels(), 2);
        // The first 100 samples are skipped, and only channel 1 is compared, within 0.003.
        for (int i = 100; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (1, i), in.getSample (1, i), 0.003f) << quality << " at " << i;
    }
}

TEST_F (RenderTool, RendersMonoFilesAndListsParameters)
{
    const auto mono = folder.getChildFile ("mono.wav");
    // The mono input is 4800 samples, 0.1 s at 48 kHz.
    writeTone (mono, 1, 4800);
    const auto output = folder.getChildFile ("mono-out.wav");
    const auto outcome = runTool ({"render", mono.getFullPathName(), output.getFullPathName(), "--set", "threshold=-60",
                                   "--set", "compression=10"});
    ASSERT_EQ (outcome.exitCode, 0u) << outcome.output;
    // The output keeps the input's single channel.
    EXPECT_EQ (readWav (output).getNumChannels(), 1);
    EXPECT_TRUE (outcome.output.contains ("largest gain reduction"));

    // params needs no files. Its listing must name every parameter id and show a ratio in one of
    // the two forms checked.
    const auto params = runTool ({"params"});
    ASSERT_EQ (params.exitCode, 0u);
    for (const auto* id : {"threshold", "compression", "outputGain", "mix", "scHighpass", "quality", "bypass"})
        EXPECT_TRUE (params.output.contains (id)) << id;
    EXPECT_TRUE (params.output.contains ("4.0:1") || params.output.contains ("100.0:1"));
}

TEST_F (RenderTool, RefusesToWriteOverItsInputByAnyName)
{
    // The raw bytes of the input, compared after each attempt to show it was never rewritten.
    const auto before = input.loadFileAsString();
    const auto soft = folder.getChildFile ("soft.wav");
    // This is the first of three other names for the same file: a symbolic link, a POSIX hard link
    // that shares the file itself rather than pointing at its path, and a path through sub/.. that
    // resolves once sub exists.
    ASSERT_TRUE (input.createSymbolicLink (soft, true));
    const auto hard = folder.getChildFile ("hard.wav");
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    const auto dotted = folder.getChildFile ("sub").getFullPathName() + "/../in.wav";
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());

    for (const auto& out : {input.getFullPathName(), soft.getFullPathName(), hard.getFullPathName(), dotted})
    {
        const auto outcome = runTool ({"render", input.getFullPathName(), out});
        EXPECT_NE (outcome.exitCode, 0u) << out;
        EXPECT_TRUE (outcome.output.contains ("is the input file itself")) << outcome.output;
        EXPECT_EQ (input.loadFileAsString(), before) << out;
    }
    // And the other way round: the input named through the link.
    const auto outcome = runTool ({"render", soft.getFullPathName(), input.getFullPathName()});
    // The reverse case is refused as well, though its message is not checked here.
    EXPECT_NE (outcome.exitCode, 0u);
    EXPECT_EQ (input.loadFileAsString(), before);
}

TEST_F (RenderTool, AKeyShorterThanTheInputIsPaddedWithSilenceAndSaysSo)
{
    // A short loud key: compression while it plays, none once it has run out.
    juce::AudioBuffer<float> shortKey (1, 6000);
    for (int i = 0; i < shortKey.getNumSamples(); ++i)
        shortKey.setSample (0, i, 0.8f * (float) std::sin (2.0 * M_PI * 1000.0 * i / 48000.0));
    auto padded = shortKey;
    // setSize keeps the 6000 samples and clears the rest, so the key is followed by 14000 zeros.
    padded.setSize (1, 20000, true, true);
    const auto shortFile = folder.getChildFile ("short.wav"), paddedFile = folder.getChildFile ("padded.wav");
    ASSERT_TRUE (zqtest::writeWav (shortFile, shortKey));
    ASSERT_TRUE (zqtest::writeWav (paddedFile, padded));

    // scSource=external makes the detector hear the key. The low threshold and high compression
    // make the key's effect show in the report.
    const juce::StringArray settings{"--set", "threshold=-40", "--set", "compression=10", "--set", "scSource=external"};
    auto renderWith = [&] (const juce::File& key, const juce::File& out)
    {
        juce::StringArray args{"render", input.getFullPathName(), out.getFullPathName(), "--key", key.getFullPathName()};
        args.addArray (settings);
        return runTool (args);
    };
    const auto fromShort = renderWith (shortFile, folder.getChildFile ("a.wav"));
    const auto fromPadded = renderWith (paddedFile, folder.getChildFile ("b.wav"));
    ASSERT_EQ (fromShort.exitCode, 0u) << fromShort.output;
    ASSERT_EQ (fromPadded.exitCode, 0u) << fromPadded.output;
    EXPECT_TRUE (fromShort.output.contains ("zq-t42: the key 'short.wav' is shorter than the input (6000 of 20000 "
                                            "samples): it is padded with silence"))
        << fromShort.output;
    EXPECT_FALSE (fromPadded.output.contains ("shorter")) << fromPadded.output;

    const auto a = readWav (folder.getChildFile ("a.wav")), b = readWav (folder.getChildFile ("b.wav"));
    ASSERT_EQ (a.getNumSamples(), 20000);
    // Exact sample equality shows that the tool's padding matches supplying the silence
    // explicitly.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " at " << i;
    EXPECT_TRUE (fromShort.output.contains ("largest gain reduction")) << fromShort.output;
    // Some reduction must have happened while the key played.
    EXPECT_FALSE (fromShort.output.contains ("largest gain reduction  0.0 dB")) << fromShort.output;

    // A key with the internal key chosen changes nothing, and the tool says how to hear it.
    const auto unheard = runTool ({"render", input.getFullPathName(), folder.getChildFile ("c.wav").getFullPathName(),
                                   "--key", shortFile.getFullPathName()});
    // A render with no key at all is the baseline that the unheard key must match.
    const auto plain = runTool ({"render", input.getFullPathName(), folder.getChildFile ("d.wav").getFullPathName()});
    ASSERT_EQ (unheard.exitCode, 0u) << unheard.output;
    EXPECT_TRUE (unheard.output.contains ("add --set scSource=external to hear it")) << unheard.output;
    const auto c = readWav (folder.getChildFile ("c.wav")), d = readWav (folder.getChildFile ("d.wav"));
    // Only channel 0 is compared.
    for (int i = 0; i < c.getNumSamples(); ++i)
        ASSERT_EQ (c.getSample (0, i), d.getSample (0, i)) << i;
}
