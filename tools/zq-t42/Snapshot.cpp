/*
 * Renders the unit's front panel to a PNG for the snapshot command, either the bare faceplate or
 * the whole editor window. runSnapshot parses the arguments, makes a processor, applies --set
 * values and lays out the face. It can switch the meter mode through its view property, then
 * builds the faceplate or editor at the requested size. With --play it streams a file through the
 * processor and refreshes the view about 30 times per audio second, so meters and lamps show a
 * played state. For an open display it then waits for the transfer curve, writes the picture
 * through a temporary file and reports the image size, the first meter and each lamp.
 */
#include "Snapshot.h"

#include "Commands.h"
#include "Render.h"

#include "client/hw/editor/HwEditor.h"
#include "client/hw/face/HwFaceplate.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace zqt42
{
namespace
{
using orvane::hw::ControlSpec;

// Parsed command line. width sizes the bare faceplate, or sets the editor's zoom when widthGiven;
// scale is the editor's zoom when scaleGiven and the pixel density of a face-only picture. An
// empty meter leaves the meter mode as it is.
struct Options
{
    juce::File output;
    int width = 800; // the editor's width of this unit at 100 %
    float scale = 1.0f;
    juce::StringArray settings;
    juce::File play;
    juce::String meter;
    bool noArt = false;
    bool faceOnly = false;
    bool widthGiven = false, scaleGiven = false;
    bool displayOpen = true;
};

// Refresh rate of the view during --play, counted in audio time: at 48 kHz a refresh falls every
// 1600 samples.
constexpr double refreshHz = 30.0;
// --play processes at most one hour of the file, which is 172,800,000 samples at 48 kHz.
constexpr juce::int64 maxPlaySeconds = 60 * 60;

std::optional<juce::String> parse (const juce::StringArray& args, Options& options)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::StringArray files;
    for (int i = 0; i < args.size(); ++i)
    {
        // --no-art and --face take no value. Any argument not starting with -- counts as an output
        // file, and parse later requires exactly one.
        auto arg = args[i];
        juce::String value;
        if (arg == "--no-art")
        {
            options.noArt = true;
            continue;
        }
        if (arg == "--face")
        {
            options.faceOnly = true;
            continue;
        }
        if (!arg.startsWith ("--"))
        {
            files.add (arg);
            continue;
        }
        // Both --opt=value and --opt value are accepted. The name is checked against the known
        // options before a separate value is consumed, so an unknown option fails without
        // swallowing the next argument.
        if (arg.containsChar ('='))
        {
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }
        if (!juce::StringArray{"--width", "--scale", "--set", "--play", "--meter", "--display"}.contains (arg))
            return "unknown option '" + arg + "'";
        // Tests the original argument because arg has already lost its =value part.
        if (!args[i].containsChar ('='))
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";
            // The next argument is taken as the value whatever it looks like, even if it begins
            // with --.
            value = args[++i];
        }

        if (arg == "--width")
        {
            // wholeNumber refuses "800px", "-1" and anything outside 16 to 8000.
            const auto width = zq::wholeNumber (value, 16, 8000);
            if (!width)
                return "--width needs a whole number of pixels from 16 to 8000, got '" + value + "'";
            options.width = *width;
            options.widthGiven = true;
        }
        else if (arg == "--scale")
        {
            const auto s = value.getFloatValue();
            // Only digits and dots pass, so signs and exponents are refused before the value read
            // by getFloatValue is range-checked: "2.5" is accepted, but "5" and "0.25" are not.
            if (!value.containsOnly ("0123456789.") || !(s >= 0.5f && s <= 4.0f))
                return "--scale needs a pixel density from 0.5 to 4, got '" + value + "'";
            options.scale = s;
            options.scaleGiven = true;
        }
        else if (arg == "--display")
        {
            if (value != "open" && value != "closed")
                return "--display needs open or closed, got '" + value + "'";
            options.displayOpen = value == "open";
        }
        else if (arg == "--set")
            options.settings.add (value);
        else if (arg == "--play")
            options.play = cwd.getChildFile (value);
        else if (arg == "--meter")
        {
            if (value != "input" && value != "output" && value != "gr")
                return "--meter needs input, output or gr, got '" + value + "'";
            options.meter = value;
        }
    }

    if (files.size() != 1)
        return "snapshot needs one output file: zq-t42 snapshot OUT.png [--face] [--width W] [--scale S] "
               "[--display open|closed] [--set id=value]... [--play IN] [--meter input|output|gr]";
    // --no-art only applies to the bare faceplate, so without --face it is refused rather than
    // ignored.
    if (options.noArt && !options.faceOnly)
        return juce::String ("--no-art draws the face alone: add --face");
    // Relative paths resolve against the working directory. The folder must exist, but the file
    // itself is created only by writePng.
    options.output = cwd.getChildFile (files[0]);
    if (!options.output.getParentDirectory().isDirectory())
        return "cannot write '" + options.output.getFullPathName() + "': no such folder";
    return std::nullopt;
}

// Picks the meter mode the way the meter keys do: through the view property the meter reads.
std::optional<juce::String> selectMeter (orvane::hw::Processor& processor, const orvane::hw::FaceLayout& layout,
                                         const juce::String& choice)
{
    // Maps the option word to the mode name the meter lists. Only the first vu control with a
    // view: source is used. With modes in, out and gr, the choice output finds out at index 1 and
    // stores 1 in the property named after the view: prefix.
    const auto word = choice == "input" ? "in" : choice == "output" ? "out" : "gr";
    for (const auto& c : layout.controls)
    {
        if (c.kind != ControlSpec::Kind::vu || !c.source.startsWith ("view:"))
            continue;
        const auto index = c.modes.indexOf (word);
        if (index < 0)
            return "the meter has no " + choice + " mode";
        processor.setViewProperty (c.source.fromFirstOccurrenceOf ("view:", false, false), index);
        return std::nullopt;
    }
    // Reached when no vu control reads a view property, including a face with no meter.
    return juce::String ("this unit's meter has no switchable mode");
}

struct PlaySummary
{
    double seconds = 0.0;
    int feeds = 0;
    float lastGrDb = 0.0f;
};

std::optional<juce::String> play (orvane::hw::Processor& processor,
                                  const std::function<void (orvane::hw::FeedAssembler&, double)>& refresh,
                                  const juce::File& input, PlaySummary& summary)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (!input.existsAsFile())
        return "cannot read '" + input.getFullPathName() + "': no such file";
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        return "cannot read '" + input.getFullPathName() + "': not an audio file this tool reads";

    const auto channels = static_cast<int> (reader->numChannels);
    const auto sampleRate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return "'" + input.getFileName() + "' has " + juce::String (channels) +
               " channels; only mono and stereo files can be played";
    // The negated test refuses rates outside 8 kHz to 768 kHz and also a NaN rate.
    if (!(sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return "'" + input.getFileName() + "' has an unusable sample rate";
    // Caps the length at maxPlaySeconds of audio; a shorter file plays in full.
    const auto length =
        std::min<juce::int64> (reader->lengthInSamples, static_cast<juce::int64> (sampleRate) * maxPlaySeconds);

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // Only bus 0 is fitted to the file, and the processor is prepared at a fixed 512-sample block.
    auto buses = processor.getBusesLayout();
    buses.inputBuses.getReference (0) = set;
    buses.outputBuses.getReference (0) = set;
    if (!processor.setBusesLayout (buses))
        return "the processor refused a " + set.getDescription() + " layout";

    constexpr int block = 512;
    processor.prepareToPlay (sampleRate, block);
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    orvane::hw::FeedAssembler assembler;

    // untilTick counts samples down to the next refresh and keeps its remainder, so refreshes do
    // not drift with the block size. At 48 kHz, four 512-sample blocks take it from 1600 to -448,
    // a refresh fires, and 1152 is left for the next one.
    const auto samplesPerTick = sampleRate / refreshHz;
    double untilTick = samplesPerTick;
    juce::int64 position = 0;
    while (position < length)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (block, length - position));
        buffer.setSize (channels, n, false, false, true);
        if (!reader->read (&buffer, 0, n, position, true, true))
            return "reading '" + input.getFullPathName() + "' failed";
        processor.processBlock (buffer, midi);
        position += n;

        untilTick -= n;
        // The final block always refreshes, so the view shows the state at the end of the file
        // even when the last tick fell short.
        if (untilTick <= 0.0 || position >= length)
        {
            untilTick += samplesPerTick;
            // The refresh time is the audio position in seconds, not wall-clock time, so playback
            // runs as fast as processing allows.
            const auto now = static_cast<double> (position) / sampleRate;
            refresh (assembler, now);
            ++summary.feeds;
        }
    }

    summary.seconds = static_cast<double> (position) / sampleRate;
    // lastGrDb is read from the taps only after every block is processed.
    summary.lastGrDb = processor.getTaps().lastGrDb.load();
    return std::nullopt;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The PNG only replaces the target after it is fully written and flushed; the inner scope
    // closes the stream before the replacement, and a failure leaves the target untouched.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream (image, stream))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int runSnapshot (const juce::StringArray& args)
{
    Options options;
    if (auto error = parse (args, options))
        return zq::failWith (*error);

    auto processor = zq::makeProcessor();
    // Settings go in before the face layout, the meter choice and any editor, so the face is built
    // from the set values.
    if (auto error = zq::applySettings (*processor, options.settings))
        return zq::failWith (*error);

    const auto& unit = processor->getSpec();
    const auto layout = orvane::hw::FaceLayout::forUnit (unit);
    // Layout errors are printed but do not stop the snapshot.
    for (const auto& e : layout.errors)
        std::cerr << "layout: " << e << "\n";

    if (options.meter.isNotEmpty())
        if (auto error = selectMeter (*processor, layout, options.meter))
            return zq::failWith (*error);

    auto theme = orvane::hw::Theme::fromJson (unit.face.themeJson);
    theme.loadBrandTypefaces();
    const orvane::hw::LookAndFeel lookAndFeel (theme);
    orvane::hw::QuietFaceHost host;
    // Without pictures the plate shows the placeholder panel and every control draws itself.
    auto faceSpec = unit.face;
    if (options.noArt)
        faceSpec.image = nullptr;

    std::unique_ptr<orvane::hw::Faceplate> faceAlone;
    std::unique_ptr<orvane::hw::Editor> editor;
    if (options.faceOnly)
    {
        faceAlone = std::make_unique<orvane::hw::Faceplate> (*processor, host, lookAndFeel, faceSpec, layout);
        // Height follows the layout's aspect, with 0.4 when the layout has no size: width 800 with
        // a 1000 x 400 layout gives 800 x 320, and jmax keeps at least one pixel.
        const auto aspect = layout.width > 0.0f && layout.height > 0.0f ? layout.height / layout.width : 0.4f;
        faceAlone->setSize (options.width,
                            juce::jmax (1, juce::roundToInt (static_cast<float> (options.width) * aspect)));
    }
    else
    {
        // The whole window, zoomed the way the host window would be: by --scale, or to --width pixels wide.
        processor->setViewProperty ("displayOpen", options.displayOpen);
        // The displayOpen view property is set on the processor before the editor is made.
        editor = std::make_unique<orvane::hw::Editor> (*processor);
        // --scale wins over --width. With a base width of 400, --width 800 gives zoom 2 and
        // doubles both sides; with neither option, the editor keeps its base size.
        const auto zoom = options.scaleGiven   ? options.scale
                          : options.widthGiven ? static_cast<float> (options.width) / (float) editor->getBaseWidth()
                                               : 1.0f;
        editor->setSize (juce::roundToInt ((float) editor->getBaseWidth() * zoom),
                         juce::roundToInt ((float) editor->getBaseHeight() * zoom));
    }
    // face is the editor's faceplate or the one built alone; the meter and lamp reports below read
    // it either way.
    auto& face = editor != nullptr ? editor->getFaceplate() : *faceAlone;

    PlaySummary summary;
    if (options.play != juce::File())
    {
        // The editor refreshes itself from a tick, while the bare faceplate is fed a frame
        // assembled from the processor's taps at the current rate and time.
        const auto refresh = [&] (orvane::hw::FeedAssembler& assembler, double now)
        {
            if (editor != nullptr)
                editor->tick (now);
            else
                face.feed (assembler.assemble (processor->getTaps(), processor->getSampleRate(), false, now));
        };
        if (auto error = play (*processor, refresh, options.play, summary))
            return zq::failWith (*error);
    }

    // The transfer pane shows a measured curve; a picture waits (a few seconds at most) for the measurement.
    if (editor != nullptr && editor->isDisplayOpen())
    {
        auto& displays = editor->getDisplayUnit();
        // Without --play the processor has not been prepared and may report no rate, so 48 kHz is
        // used for the curve then.
        const auto rate = processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 48000.0;
        // Polls every 10 ms for up to 1000 rounds, stopping as soon as the curve has points or
        // there is no transfer display.
        for (int i = 0;
             i < 1000 && displays.getTransferDisplay() != nullptr && displays.getTransferDisplay()->curve.empty(); ++i)
        {
            displays.updateCurve (rate);
            juce::Thread::sleep (10);
        }
    }

    // The editor is captured at its own zoom with factor 1. The bare faceplate uses --scale as
    // pixel density, so its image is width times scale pixels wide.
    const auto image = editor != nullptr ? editor->snapshot (1.0f)
                                         : face.createComponentSnapshot (face.getLocalBounds(), true, options.scale);
    if (!writePng (image, options.output))
        return zq::failWith ("cannot write '" + options.output.getFullPathName() + "'");

    std::cout << options.output.getFullPathName() << " " << image.getWidth() << " x " << image.getHeight() << "\n";
    // Reports the first vu control found on the face, if there is one.
    if (auto* meter = [&face]() -> orvane::hw::FaceControl*
        {
            for (const auto& c : face.getControls())
                if (c->spec.kind == ControlSpec::Kind::vu)
                    return c.get();
            return nullptr;
        }())
        std::cout << "  meter " << meter->vuMode() << ", needle at " << juce::String (meter->getNeedlePosition(), 3)
                  << " of its throw\n";
    // Printed only when --play made at least one refresh.
    if (summary.feeds > 0)
        std::cout << "  played " << juce::String (summary.seconds, 2) << " s in " << summary.feeds
                  << " refreshes; last gain change " << juce::String (summary.lastGrDb, 1) << " dB\n";
    // Lists every lamp with the lit state it has at the moment of the picture.
    for (const auto& c : face.getControls())
        if (c->spec.kind == ControlSpec::Kind::lamp)
            std::cout << "  lamp " << c->spec.id << (c->isLampLit() ? " lit" : " dark") << "\n";
    return 0;
}

} // namespace zqt42
