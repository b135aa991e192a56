/*
 * Checks the offline tool's preset handling by rendering one stereo test file through it and
 * comparing the results byte for byte. SetUp writes a loud sine into a fresh folder. The render
 * helper runs the render command into out.wav, expects exit code 0 and returns the output file's
 * bytes. The first test shows that a preset saved by the tool, a preset written by hand, and --set
 * values on top of a preset all render exactly like the same settings given directly. The second
 * shows that each refused input prints exactly one message, exits non-zero and leaves an existing
 * output file untouched.
 */
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using zqtest::runTool;

// Returns an empty block when the file cannot be read, so a render that wrote nothing compares
// equal only to another empty result.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

class PresetTool : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks a unique path, and the next line makes that path a folder.
        folder = juce::File::createTempFile ("zq-preset");
        ASSERT_TRUE (folder.createDirectory());

        // Loud enough to be compressed: presets must change what comes out.
        input = folder.getChildFile ("in.wav");
        // 12000 samples at 48 kHz is a quarter of a second. The channels are offset by one radian,
        // so they differ.
        juce::AudioBuffer<float> audio (2, 12000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.8f * (float) std::sin (2.0 * M_PI * 220.0 * i / 48000.0 + ch));
        ASSERT_TRUE (zqtest::writeWav (input, audio));
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::MemoryBlock render (const juce::StringArray& extra)
    {
        const auto output = folder.getChildFile ("out.wav");
        // The old output is deleted first, so a failed run cannot return the bytes of an earlier
        // render.
        output.deleteFile();
        juce::StringArray args{"render", input.getFullPathName(), output.getFullPathName()};
        args.addArray (extra);
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0u) << run.output;
        return bytesOf (output);
    }

    juce::File folder, input;
};
} // namespace

TEST_F (PresetTool, APresetRendersLikeTheSameSettingsGivenDirectly)
{
    // Quality is given by name here. The hand-written preset below gives the same choice as index
    // 1.
    const juce::StringArray settings{"--set", "threshold=-40", "--set", "compression=8",
                                     "--set", "outputGain=3",  "--set", "quality=2x"};
    const auto direct = render (settings);
    // If these settings left the output unchanged, the preset comparisons below would pass
    // trivially.
    ASSERT_NE (direct, render ({}));

    juce::StringArray save{"preset", "save", folder.getChildFile ("Saved").getFullPathName()};
    save.addArray (settings);
    const auto saved = runTool (save);
    ASSERT_EQ (saved.exitCode, 0u) << saved.output;
    // The tool appends the preset extension to the path it is given.
    const auto savedFile = folder.getChildFile ("Saved.hwvcapreset");
    ASSERT_TRUE (savedFile.existsAsFile());
    EXPECT_EQ (render ({"--preset", savedFile.getFullPathName()}), direct);

    // Written by hand from the file format: quality is the choice index, bypass is ignored.
    const auto byHand = folder.getChildFile ("By hand.hwvcapreset");
    // "8.0" and "+3" check that the reader accepts these spellings of 8 and 3.
    ASSERT_TRUE (byHand.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<DiDed product="DiDed" productName="ZQ-T42" presetFormat="1">
  <PARAM id="threshold" value="-40"/>
  <PARAM id="compression" value="8.0"/>
  <PARAM id="outputGain" value="+3"/>
  <PARAM id="quality" value="1"/>
  <PARAM id="bypass" value="1"/>
</DiDed>
)"));
    EXPECT_EQ (render ({"--preset", byHand.getFullPathName()}), direct);

    // --set values land on top of the preset.
    EXPECT_EQ (
        render ({"--preset", byHand.getFullPathName(), "--set", "threshold=-10"}),
        render ({"--set", "threshold=-10", "--set", "compression=8", "--set", "outputGain=3", "--set", "quality=2x"}));
}

TEST_F (PresetTool, ARefusedPresetGivesTheEditorsMessageAndNoOutput)
{
    const auto output = folder.getChildFile ("out.wav");
    // The output file is filled beforehand, and the end of the test checks that no refused case
    // overwrote it.
    ASSERT_TRUE (output.replaceWithText ("precious"));
    const auto newer = folder.getChildFile ("Newer.hwvcapreset");
    // presetFormat 2 is newer than the format 1 the tool writes, so it must be refused as coming
    // from a newer version.
    ASSERT_TRUE (newer.replaceWithText (
        R"(<DiDed product="DiDed" presetFormat="2"><PARAM id="threshold" value="-40"/></DiDed>)"));
    // 40 000 nested elements in 280 kB: read as it stands, it would exhaust the XML reader's stack.
    const auto deep = folder.getChildFile ("Deep.hwvcapreset");
    ASSERT_TRUE (deep.replaceWithText (R"(<DiDed product="DiDed" productName="ZQ-T42" presetFormat="1">)" +
                                       juce::String::repeatedString ("<a>", 40000) +
                                       juce::String::repeatedString ("</a>", 40000) + "</DiDed>"));

    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };
    // 4294967297 is 2^32 + 1, which would become the valid index 1 if cut to 32 bits. The test
    // expects the tool to refuse it instead. In the last case, in.wav is a file, so no folder can
    // be created beneath it.
    const Case cases[] = {
        {{"render", input.getFullPathName(), output.getFullPathName(), "--preset", newer.getFullPathName()},
         "\"Newer.hwvcapreset\" was saved by a newer version of ZQ-T42, so it was not loaded."},
        {{"render", input.getFullPathName(), output.getFullPathName(), "--preset", deep.getFullPathName()},
         "\"Deep.hwvcapreset\" is damaged or incomplete, so it was not loaded."},
        {{"render", input.getFullPathName(), output.getFullPathName(), "--preset",
          folder.getChildFile ("Gone.hwvcapreset").getFullPathName()},
         "\"Gone.hwvcapreset\" could not be found."},
        {{"preset", "save", folder.getChildFile ("Wrapped").getFullPathName(), "--set", "quality=4294967297"},
         "zq-t42: --set quality=4294967297: expected one of 1x, 2x (or their index from 0 to 1)"},
        {{"render", input.getFullPathName(), output.getFullPathName(), "--preset", folder.getFullPathName() + "/Dir.hwvcapreset"},
         "\"Dir.hwvcapreset\" is a folder, not a preset file, so it was not loaded."},
        {{"preset", "save", folder.getChildFile ("in.wav").getChildFile ("x").getFullPathName()},
         "The folder " + folder.getChildFile ("in.wav").getFullPathName() + " could not be created."},
    };
    // The folder standing in for a preset is created before any case runs.
    ASSERT_TRUE (folder.getChildFile ("Dir.hwvcapreset").createDirectory());
    for (const auto& c : cases)
    {
        const auto run = runTool (c.args);
        // Only a non-zero exit is required, but the printed text must match exactly, with nothing
        // else around it.
        EXPECT_NE (run.exitCode, 0u);
        EXPECT_EQ (run.output, c.message);
    }
    EXPECT_EQ (output.loadFileAsString(), "precious");
    // The refused save must not create its preset file.
    EXPECT_FALSE (folder.getChildFile ("Wrapped.hwvcapreset").exists());
}
