/*
 * Renders an audio file offline through the plugin's processor and writes the result as a WAV,
 * along with the helpers the command line uses to get there. render checks every file and the
 * block size, builds the processor with makeProcessor, and fits its buses to the input and an
 * optional side-chain key. It then applies --set texts through applySettings and setParameter and
 * primes the latency before the block loop. The loop feeds input and key into one processor
 * buffer, gathers level and gain-reduction figures, drops the first latency samples and writes to
 * a temporary file that replaces the output only at the end. describe and decibels turn the
 * summary into the printed report.
 */
#include "Render.h"
#include "client/hw/processor/HwOutsideText.h"

#include <chrono>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>

namespace zq
{
namespace
{
using orvane::hw::ParamKind;
using orvane::hw::Processor;

// Draws a 40-cell bar on stderr, and the leading carriage return sends the cursor back to the line
// start so each call overwrites the last. For fraction 0.5 it fills 20 cells with '#' and 20 with
// spaces and prints 50%; jlimit keeps the cell count within 0..40.
void printProgress (double fraction)
{
    constexpr int width = 40;
    const int filled = juce::jlimit (0, width, (int) std::lround (fraction * width));
    std::fprintf (stderr, "\r  [%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (width - filled), ' ').c_str(), (int) std::lround (fraction * 100.0));
    // Flushes because the bar ends without a newline and must appear at once.
    std::fflush (stderr);
}

// Accumulates peak and RMS over all channels together. counted grows by count for each channel, so
// 100 stereo frames add 200 squares and 200 to counted, and rms is the root of their mean.
struct LevelMeter
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    juce::int64 counted = 0;

    void add (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* x = buffer.getReadPointer (ch, start);
            for (int i = 0; i < count; ++i)
            {
                peak = std::max (peak, std::abs (x[i]));
                sumSquares += (double) x[i] * x[i];
            }
            counted += count;
        }
    }

    // With nothing counted, as for an empty input, rms reads 0, which decibels prints as -inf
    // dBFS.
    double rms() const { return counted > 0 ? std::sqrt (sumSquares / (double) counted) : 0.0; }
};

// Runs one block of silence through the port so that the processor reports the latency of these settings
// from the first sample, as a host sees it once the latency watch has spoken; the next prepare clears it all.
void primeLatency (Processor& processor, double sampleRate, int blockSize, int channels)
{
    // Bypass is forced off for the measuring block so the latency comes from the processing path,
    // whatever bypass the caller chose; the caller's value is kept here to be restored afterwards.
    auto* bypass = processor.getBypassParameter();
    const float wasBypassed = bypass->getValue();
    bypass->setValueNotifyingHost (0.0f);

    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (channels, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silence, midi);
    // Called after one processed block so the processor can publish its latency; render reads it
    // with getLatencySamples once this function returns.
    processor.checkLatency();

    bypass->setValueNotifyingHost (wasBypassed);
    // This prepare comes after bypass is restored, so the real render starts with the caller's
    // bypass back in place.
    processor.prepareToPlay (sampleRate, blockSize);
}
} // namespace

std::unique_ptr<Processor> makeProcessor()
{
    // createPluginFilter is the plugin's factory; the dynamic_cast gives a null pointer if the
    // object it made is not a Processor.
    return std::unique_ptr<Processor> (dynamic_cast<Processor*> (createPluginFilter()));
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    // Through any links, and hard links too: the same device and inode is the same file.
    if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
        return true;
    // Falls back to comparing device and inode. If either path cannot be stat'ed, for example an
    // output that does not exist yet, the two count as different files.
    struct stat sa{}, sb{};
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<int> wholeNumber (const juce::String& text, int lo, int hi)
{
    // Refuses an empty text and any sign, space or decimal point before reading. For lo 0 and hi
    // 100, "123" builds 1, 12, then 123, which passes hi and returns nothing at once; "007" reads
    // as 7.
    if (text.isEmpty() || !text.containsOnly ("0123456789"))
        return std::nullopt;
    // The 64-bit accumulator holds at most hi before each multiply, so value * 10 + 9 fits even
    // when hi is near the int maximum.
    juce::int64 value = 0;
    for (auto c : text)
    {
        value = value * 10 + (c - '0');
        if (value > hi)
            return std::nullopt; // stops before it could overflow
    }
    if (value < lo)
        return std::nullopt;
    return (int) value;
}

std::optional<juce::String> setParameter (Processor& processor, const juce::String& id, const juce::String& valueText)
{
    // An unknown id returns an error that points to the params command.
    auto* parameter = processor.parameter (id);
    if (parameter == nullptr)
        return "--set: unknown parameter '" + id + "' (zq-t42 params lists them)";

    const auto text = valueText.trim();
    const auto* spec = processor.paramSpec (id);

    // A parameter without a spec is treated as a toggle, so only the on/off words are accepted for
    // it. The words compare without regard to case after trimming, so " ON " sets 1.
    if (spec == nullptr || spec->kind == ParamKind::toggle)
    {
        const auto lower = text.toLowerCase();
        if (lower == "on" || lower == "1" || lower == "true")
            parameter->setValueNotifyingHost (1.0f);
        else if (lower == "off" || lower == "0" || lower == "false")
            parameter->setValueNotifyingHost (0.0f);
        else
            return "--set " + id + "=" + valueText + ": expected on or off";
        return std::nullopt;
    }

    if (spec->kind == ParamKind::choice)
    {
        // Matches a choice name first, ignoring case, then falls back to an index. For choices
        // soft and hard, "HARD" gives 1 by name and "1" gives 1 by index; "2" is past size - 1 and
        // fails.
        int index = spec->choices.indexOf (text, true);
        if (index < 0)
            index = wholeNumber (text, 0, spec->choices.size() - 1).value_or (-1);
        if (index < 0)
            return "--set " + id + "=" + valueText + ": expected one of " + spec->choices.joinIntoString (", ") +
                   " (or their index from 0 to " + juce::String (spec->choices.size() - 1) + ")";
        // The index goes through the parameter's own 0..1 conversion, so the host value lands on
        // that choice's step.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
        return std::nullopt;
    }

    // A trailing unit is dropped without regard to case, so with unit dB both "-30 dB" and "-30db"
    // read as -30. Text without the unit is read as it stands.
    auto number = text;
    if (spec->unit.isNotEmpty() && number.endsWithIgnoreCase (spec->unit))
        number = number.dropLastCharacters (spec->unit.length()).trim();
    // An empty result from OutsideText::number means the stripped text is not a number.
    const auto read = orvane::hw::OutsideText::number (number);
    if (!read)
        return "--set " + id + "=" + valueText + ": not a number";

    const auto value = *read;
    // The range check works in the parameter's own units, before conversion to 0..1. A value
    // outside the range is refused with an error that states the range and unit, rather than
    // clamped.
    if (value < spec->minValue || value > spec->maxValue)
        return "--set " + id + "=" + valueText + " is out of range (" + juce::String (spec->minValue) + " to " +
               juce::String (spec->maxValue) + (spec->unit.isNotEmpty() ? " " + spec->unit : juce::String()) + ")";

    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    return std::nullopt;
}

std::optional<juce::String> applySettings (Processor& processor, const juce::StringArray& settings)
{
    // Settings apply in the given order and stop at the first error, so the earlier ones stay
    // applied; a later setting for the same id overrides an earlier one.
    for (const auto& setting : settings)
    {
        if (!setting.containsChar ('='))
            return "--set: expected id=value, got '" + setting + "'";
        // Splits at the first '=', so "mode=a=b" gives id mode and value a=b. Only the id is
        // trimmed here; setParameter trims the value.
        if (auto error = setParameter (processor, setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                       setting.fromFirstOccurrenceOf ("=", false, false)))
            return error;
    }
    return std::nullopt;
}

juce::String decibels (double linear)
{
    // Zero or a negative value, such as the peak of silence, has no logarithm and prints as -inf
    // dBFS.
    if (linear <= 0.0)
        return "-inf dBFS";
    // Converts an amplitude ratio to decibels with one decimal: 0.5 gives -6.0 dBFS and 1.0 gives
    // 0.0 dBFS.
    return juce::String (20.0 * std::log10 (linear), 1) + " dBFS";
}

RenderResult render (const RenderOptions& options)
{
    RenderResult result;
    // Each failure returns a copy of result with the message set and ok still false; any notes
    // gathered so far go with it.
    auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    if (options.blockSize < 1 || options.blockSize > 65536)
        return fail ("the block size must be between 1 and 65536");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (options.input.isDirectory())
        return fail ("cannot read '" + options.input.getFullPathName() + "': it is a folder");
    if (!options.input.existsAsFile())
        return fail ("cannot read '" + options.input.getFullPathName() + "': no such file");
    if (options.output.isDirectory())
        return fail ("cannot write '" + options.output.getFullPathName() + "': it is a folder");
    // Refused before anything is opened, because the finished output replaces its target and would
    // otherwise overwrite the input being read.
    if (sameFile (options.input, options.output))
        return fail ("the output '" + options.output.getFullPathName() +
                     "' is the input file itself; choose another output file");
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return fail ("cannot read '" + options.input.getFullPathName() + "': not an audio file this tool reads");

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    // Only one or two channels are accepted because bus 0 is set to mono or stereo below.
    if (channels < 1 || channels > 2)
        return fail ("'" + options.input.getFileName() + "' has " + juce::String (channels) +
                     " channels; only mono and stereo files can be rendered");
    if (sampleRate <= 0.0)
        return fail ("'" + options.input.getFileName() + "' has no sample rate");
    if (!options.output.getParentDirectory().isDirectory())
        return fail ("cannot write '" + options.output.getFullPathName() + "': no such folder");

    std::unique_ptr<juce::AudioFormatReader> keyReader;
    if (options.key != juce::File())
    {
        const auto name = "the key '" + options.key.getFullPathName() + "'";
        if (options.key.isDirectory())
            return fail ("cannot read " + name + ": it is a folder");
        if (!options.key.existsAsFile())
            return fail ("cannot read " + name + ": no such file");
        if (sameFile (options.key, options.output))
            return fail ("the output '" + options.output.getFullPathName() +
                         "' is the key file itself; choose another output file");
        keyReader.reset (formats.createReaderFor (options.key));
        if (keyReader == nullptr)
            return fail ("cannot read " + name + ": not an audio file this tool reads");
        if (keyReader->numChannels < 1 || keyReader->numChannels > 2)
            return fail ("the key '" + options.key.getFileName() + "' has " + juce::String (keyReader->numChannels) +
                         " channels; only a mono or stereo key can be used");
        // The key is read sample for sample alongside the input with no rate conversion, so its
        // rate must equal the input's exactly.
        if (keyReader->sampleRate != sampleRate)
            return fail ("the key '" + options.key.getFileName() + "' runs at " +
                         juce::String (keyReader->sampleRate) + " Hz and the input at " + juce::String (sampleRate) +
                         " Hz; the rates must be the same");
    }

    auto processor = makeProcessor();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // Input and output bus 0 follow the file's channel count; input bus 1 is the side-chain and
    // takes the key's count.
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;
    if (keyReader != nullptr)
    {
        if (layout.inputBuses.size() < 2)
            return fail ("this unit has no side-chain input for the key");
        layout.inputBuses.getReference (1) =
            keyReader->numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    }
    if (!processor->setBusesLayout (layout))
        return fail ("the processor refused a " + set.getDescription() + " layout");

    // Settings go in after the layout, then the optional prepareProcessor hook can change what
    // they set, and bypass is applied last so the bypass option always has the final say.
    if (auto error = applySettings (*processor, options.settings))
        return fail (*error);
    if (options.prepareProcessor)
        if (auto error = options.prepareProcessor (*processor))
            return fail (*error);
    processor->getBypassParameter()->setValueNotifyingHost (options.bypass ? 1.0f : 0.0f);

    // Only a note, not an error: the render goes on with the internal key, and the note names the
    // spec's key-source parameter to switch.
    if (keyReader != nullptr && !processor->isKeyExternal())
        result.notes.add ("the key is connected but the internal key is chosen: add --set " +
                          processor->getSpec().keySourceParam + "=external to hear it");

    const int block = options.blockSize;
    // The processor's buffer holds the main channels, then the key's.
    const int bufferChannels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    // Index of the key's first channel in the shared buffer, which is channel 0 of input bus 1. It
    // stays 0 and is unused without a key.
    const int keyFirst = keyReader != nullptr ? processor->getChannelIndexInProcessBlockBuffer (true, 1, 0) : 0;
    // Priming runs before the file and the loop so the latency read next is the one these settings
    // and this block size report.
    primeLatency (*processor, sampleRate, block, bufferChannels);
    const int latency = processor->getLatencySamples();

    // The WAV is written to a temporary file; any failed return drops the TemporaryFile, which
    // deletes it, so a failed render leaves an existing output untouched.
    juce::TemporaryFile temporary (options.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return fail ("cannot write '" + options.output.getFullPathName() + "'");
        juce::WavAudioFormat wav;
        // Writes 32 bits per sample. If the writer cannot be made, the stream is still owned here
        // and is freed when the block ends.
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");
        stream.release(); // the writer owns it now
    }

    const juce::int64 length = reader->lengthInSamples;
    const juce::int64 keyLength = keyReader != nullptr ? keyReader->lengthInSamples : 0;
    if (keyReader != nullptr && keyLength < length)
        result.notes.add ("the key '" + options.key.getFileName() + "' is shorter than the input (" +
                          juce::String (keyLength) + " of " + juce::String (length) +
                          " samples): it is padded with silence");
    // buffer holds bufferChannels channels, main first and then key. fileBuffer is shared by input
    // and key reads and is resized to the channel count of whichever file is being read.
    juce::AudioBuffer<float> buffer (bufferChannels, block);
    juce::AudioBuffer<float> fileBuffer (2, block); // what one block reads from a file
    juce::MidiBuffer midi;
    std::vector<orvane::hw::MeterFrame> frames;
    frames.reserve ((size_t) orvane::hw::Taps::frameCapacity);
    LevelMeter in, out;
    float largestGr = 0.0f;

    // The bar appears only for inputs of 30 seconds or more, which is 1,440,000 samples at 48 kHz.
    const bool progress = options.showProgress && (double) length / sampleRate >= 30.0;
    const auto started = std::chrono::steady_clock::now();
    juce::int64 consumed = 0, written = 0, lastProgress = -1;
    // After the input, latency samples of silence are fed to flush the delayed tail. For length
    // 1000, latency 64 and block 512, block one keeps 448 after skipping 64, block two keeps 512,
    // and a final block of 40 brings written to 1000.
    const juce::int64 total = length + latency;

    while (written < length)
    {
        // n is smaller than a block only for the final block, when less than a block of the total
        // remains.
        const int n = (int) std::min<juce::int64> (block, total - consumed);
        buffer.setSize (bufferChannels, n, false, false, true);
        // Clearing first leaves silence wherever no file data is copied: the tail after the input,
        // key samples past the key's end, and any extra processor channels.
        buffer.clear();
        // Input samples still due in this block; this is 0 once consumed passes length, because a
        // negative difference is clamped to 0.
        const int fromFile = (int) juce::jlimit<juce::int64> (0, n, length - consumed);
        if (fromFile > 0)
        {
            fileBuffer.setSize (channels, n, false, false, true);
            reader->read (&fileBuffer, 0, fromFile, consumed, true, true);
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, fileBuffer, ch, 0, fromFile);
            // Input levels come from file data only, never from the padded tail.
            in.add (fileBuffer, 0, fromFile);
        }
        // The key plays on through the latency's tail as far as it goes, as a key track would in a host.
        const int fromKey = (int) juce::jlimit<juce::int64> (0, n, keyLength - consumed);
        if (fromKey > 0)
        {
            fileBuffer.setSize ((int) keyReader->numChannels, n, false, false, true);
            keyReader->read (&fileBuffer, 0, fromKey, consumed, true, true);
            for (int ch = 0; ch < fileBuffer.getNumChannels(); ++ch)
                buffer.copyFrom (keyFirst + ch, 0, fileBuffer, ch, 0, fromKey);
        }

        processor->processBlock (buffer, midi);
        frames.clear();
        // Meter frames from this block are drained each time. largestGr keeps the lowest grDb seen
        // and stays 0 when no frame goes below 0.
        processor->getTaps().drainFrames (frames);
        for (const auto& frame : frames)
            largestGr = std::min (largestGr, frame.grDb);

        // The first `latency` output samples precede the input: drop them.
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - consumed);
        const int keep = (int) std::min<juce::int64> (n - skip, length - written);
        if (keep > 0)
        {
            // A view over the first channels of the processor buffer, which are the main outputs,
            // so key channels stay out of the file; no samples are copied.
            const juce::AudioBuffer<float> output (buffer.getArrayOfWritePointers(), channels, n);
            out.add (output, skip, keep);
            if (!writer->writeFromAudioSampleBuffer (output, skip, keep))
                return fail ("writing '" + options.output.getFullPathName() + "' failed (is the disk full?)");
            written += keep;
        }
        consumed += n;

        if (progress)
        {
            // Redrawing only when the whole percentage changes limits the bar to about a hundred
            // updates, however many blocks there are.
            const auto percent = written * 100 / length;
            if (percent != lastProgress)
            {
                lastProgress = percent;
                printProgress ((double) written / (double) length);
            }
        }
    }

    if (progress)
        std::fprintf (stderr, "\n");

    // Resetting the writer finishes the WAV and closes its stream before the temporary file
    // replaces the output.
    writer.reset();
    if (!temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot replace '" + options.output.getFullPathName() + "'");

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    auto& s = result.summary;
    s.sampleRate = sampleRate;
    s.lengthSamples = length;
    s.channels = channels;
    s.inPeak = in.peak;
    s.outPeak = out.peak;
    s.inRms = in.rms();
    s.outRms = out.rms();
    s.largestGrDb = largestGr;
    s.latencySamples = latency;
    // Audio seconds per wall-clock second of the loop: 60 s of input rendered in 2 s gives 30x
    // real time.
    s.realTimeFactor = seconds > 0.0 ? ((double) length / sampleRate) / seconds : 0.0;
    result.ok = true;
    return result;
}

juce::String describe (const RenderSummary& s)
{
    juce::String text;
    // Length in seconds is samples over rate, so 96000 samples at 48000 Hz print as 2.00 s. The
    // gain reduction is negated, so a stored -6 prints as 6.0 dB.
    text << "  length          " << juce::String ((double) s.lengthSamples / s.sampleRate, 2) << " s ("
         << s.lengthSamples << " samples, " << s.channels << (s.channels == 1 ? " channel, " : " channels, ")
         << juce::String (s.sampleRate, 0) << " Hz)\n"
         << "  peak in / out   " << decibels (s.inPeak) << " / " << decibels (s.outPeak) << "\n"
         << "  RMS in / out    " << decibels (s.inRms) << " / " << decibels (s.outRms) << "\n"
         << "  largest gain reduction  " << juce::String (-s.largestGrDb, 1) << " dB\n"
         << "  latency         " << s.latencySamples << " samples (removed)\n"
         << "  speed           " << juce::String (s.realTimeFactor, 1) << "x real time\n";
    return text;
}

} // namespace zq
