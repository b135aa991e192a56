/*
 * Implements the demo command. It synthesises an 8-second stereo loop at 48 kHz and writes it as a
 * 24-bit WAV in the chosen folder. The loop is then rendered three times with different compressor
 * settings, printing each output path and summary. The noise generator has a fixed seed, so every
 * run writes the same input.
 */
#include "Commands.h"
#include "Render.h"

#include <cmath>
#include <cstdio>

namespace zq
{
namespace
{
constexpr double demoRate = 48000.0;
constexpr double demoSeconds = 8.0;
constexpr double beat = 0.5; // 120 BPM

// A loop a compressor has work on: kick, snare, hats and a bass line, with a louder second half.
juce::AudioBuffer<float> synthesiseLoop()
{
    const int length = (int) (demoRate * demoSeconds);
    juce::AudioBuffer<float> loop (2, length);
    loop.clear();
    juce::Random noise (42);
    const double twoPi = juce::MathConstants<double>::twoPi;
    // One note per group of four beats, cycling through the four entries every sixteen beats.
    const double bassNotes[] = {55.0, 55.0, 73.42, 65.41};

    for (int i = 0; i < length; ++i)
    {
        const double t = i / demoRate;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = (int) (t / beat);
        // The first half plays at half amplitude, about 6 dB below the second.
        const double section = t < demoSeconds / 2 ? 0.5 : 1.0;

        // The frequency is 50 Hz plus 70 Hz decaying with a 30 ms time constant, so each kick
        // sweeps from 120 Hz down toward 50 Hz and fades over about 0.18 s.
        const double kickPhase = twoPi * (50.0 * inBeat + 70.0 * 0.03 * (1.0 - std::exp (-inBeat / 0.03)));
        const double kick = 0.9 * std::sin (kickPhase) * std::exp (-inBeat / 0.18);

        // Snare hits fall on odd-numbered beats, that is every second beat.
        const double snare = (beatIndex % 2 == 1)
                                 ? (0.45 * (noise.nextFloat() * 2.0 - 1.0) + 0.3 * std::sin (twoPi * 190.0 * inBeat)) *
                                       std::exp (-inBeat / 0.09)
                                 : 0.0;

        const double inHalf = std::fmod (t, beat / 2);
        // A hat burst starts every half beat and decays with a 20 ms time constant.
        const double hat = 0.12 * (noise.nextFloat() * 2.0 - 1.0) * std::exp (-inHalf / 0.02);

        const double f = bassNotes[(beatIndex / 4) % 4];
        double bass = 0.0;
        // The first six harmonics, with harmonic h at 1/h² amplitude.
        for (int h = 1; h <= 6; ++h)
            bass += std::sin (twoPi * f * h * t) / (h * h);
        bass *= 0.3 * (0.6 + 0.4 * std::exp (-inBeat / 0.2));

        const double mid = section * (kick + bass);
        // Snare and hat are weighted differently in each channel, so the two channels differ.
        loop.setSample (0, i, (float) (mid + section * (0.9 * snare + 1.1 * hat)));
        loop.setSample (1, i, (float) (mid + section * (1.1 * snare + 0.9 * hat)));
    }

    // The gain is 10^(-1/20), about 0.891, divided by the loop's peak over both channels.
    loop.applyGain (std::pow (10.0f, -1.0f / 20.0f) / loop.getMagnitude (0, length)); // peak at -1 dBFS
    return loop;
}

// Writes 24-bit WAV at demoRate. The writer takes over the stream only once it exists, so the
// stream is released only after creation succeeded; on failure the unique_ptr still frees it.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), demoRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

int runDemo (const juce::StringArray& args)
{
    if (args.size() > 1)
        return failWith ("demo takes at most one folder");

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args.isEmpty() ? "demo" : args[0]);
    // An existing folder counts as success, so a second run overwrites the same files.
    if (!folder.createDirectory())
        return failWith ("cannot create the folder '" + folder.getFullPathName() + "'");

    const auto input = folder.getChildFile ("demo-input.wav");
    if (!writeWav (input, synthesiseLoop()))
        return failWith ("cannot write '" + input.getFullPathName() + "'");

    struct Pass
    {
        const char* file;
        const char* what;
        juce::StringArray settings;
    };
    const Pass passes[] = {
        {"demo-compressed.wav", "4:1 from -50 dB, output +1 dB", {"threshold=-50", "compression=4", "outputGain=1"}},
        {"demo-limited-2x.wav",
         "100:1 from -56 dB, output +4 dB, quality 2x",
         {"threshold=-56", "compression=100", "outputGain=4", "quality=2x"}},
        {"demo-parallel.wav",
         "10:1 from -60 dB, 40 % mix, output +8 dB",
         {"threshold=-60", "compression=10", "mix=40", "outputGain=8"}},
    };

    std::printf ("Demo: a synthesised 8-second drum-and-bass loop (quiet first half, 6 dB louder second half)\n"
                 "  input: %s\n\n",
                 input.getFullPathName().toRawUTF8());

    // Each pass starts from default RenderOptions, apart from the input, output and settings; the
    // first failed render ends the command.
    for (const auto& pass : passes)
    {
        RenderOptions options;
        options.input = input;
        options.output = folder.getChildFile (pass.file);
        options.settings = pass.settings;
        const auto result = render (options);
        if (!result.ok)
            return failWith (result.error);
        std::printf ("%s  (%s)\n  output: %s\n%s\n", pass.file, pass.what, options.output.getFullPathName().toRawUTF8(),
                     describe (result.summary).toRawUTF8());
    }
    return 0;
}

} // namespace zq
