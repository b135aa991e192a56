/*
 * Implements the curve command. It applies the --set values to a fresh processor, reads every
 * parameter's normalised value and hands them to a TransferProbe. The probe works on its own
 * thread and is polled until it returns the measured static curve. Each curve point is printed as
 * an input/output pair in dB, followed by the threshold and ratio that TransferDisplay measures
 * from the curve. With --png, the transfer pane is drawn at its editor size, scaled to the
 * requested width and saved.
 */
#include "Commands.h"
#include "Render.h"

#include "client/hw/displays/HwTransferDisplay.h"
#include "client/hw/displays/HwTransferProbe.h"

#include <cmath>
#include <cstdio>

namespace zq
{
namespace
{
using orvane::hw::TransferDisplay;
using orvane::hw::TransferProbe;

// The transfer pane's size in the editor at 100 %: the share of a 1200-pixel window beside the fixed panes.
constexpr int paneWidth = 299;
constexpr int paneHeight = 196;

// Defaults: 48 kHz, not bypassed, no picture, and the pane's own width.
struct CurveOptions
{
    juce::StringArray settings;
    double sampleRate = 48000.0;
    bool bypass = false;
    juce::String pngPath;
    int pngWidth = paneWidth;
};

// Fills options and returns an error message, or nullopt when every argument was accepted.
std::optional<juce::String> parse (const juce::StringArray& args, CurveOptions& options)
{
    // Takes the text after '=' when present; otherwise it takes the next argument and advances i
    // past it. Returns nullopt when nothing follows.
    auto valueOf = [&args] (int& i) -> std::optional<juce::String>
    {
        const auto& arg = args[i];
        if (arg.containsChar ('='))
            return arg.fromFirstOccurrenceOf ("=", false, false);
        if (i + 1 >= args.size())
            return std::nullopt;
        return args[++i];
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto name = args[i].upToFirstOccurrenceOf ("=", false, false);
        // --bypass takes no value, so "--bypass=..." falls through to the unknown-argument error.
        if (name == "--bypass" && !args[i].containsChar ('='))
        {
            options.bypass = true;
            continue;
        }
        if (name != "--set" && name != "--rate" && name != "--png" && name != "--width")
            return "unknown argument '" + args[i] + "'";

        const auto value = valueOf (i);
        if (!value)
            return name + " needs a value";
        if (name == "--set")
            options.settings.add (*value);
        else if (name == "--png")
            options.pngPath = *value;
        else if (name == "--rate")
        {
            const auto text = value->trim();
            const double rate = text.getDoubleValue();
            // The character check rejects minus signs and suffixes that getDoubleValue would
            // otherwise read in part. For example, "44.1k" fails while "96000" passes. The result
            // must then lie between 1000 and 768000 Hz.
            if (text.isEmpty() || !text.containsOnly ("0123456789.eE+") || !std::isfinite (rate) || rate < 1000.0 ||
                rate > 768000.0)
                return "--rate needs a sample rate in Hz from 1000 to 768000, got '" + *value + "'";
            options.sampleRate = rate;
        }
        else
        {
            const auto width = wholeNumber (*value, 60, 4000);
            if (!width)
                return "--width needs a whole number of pixels from 60 to 4000, got '" + *value + "'";
            options.pngWidth = *width;
        }
    }
    // A --width without --png is caught by comparing against the default width.
    if (options.pngWidth != paneWidth && options.pngPath.isEmpty())
        return "--width only applies to a picture (--png FILE)";
    return std::nullopt;
}

// Returns an empty string on success or an error message. The pane is laid out at its editor size
// and the whole drawing is scaled, so the pane's layout does not depend on the output width.
// Example: width 598 gives scale 2 and a height of 392.
juce::String writePicture (const orvane::hw::UnitSpec& spec, const TransferProbe::Curve& curve, const juce::File& file,
                           int width)
{
    auto theme = orvane::hw::Theme::fromJson (spec.face.themeJson);
    theme.loadBrandTypefaces();
    const orvane::hw::LookAndFeel lookAndFeel (theme);

    TransferDisplay pane (lookAndFeel);
    pane.setBounds (0, 0, paneWidth, paneHeight);
    pane.setCurve (curve);

    const float scale = (float) width / (float) paneWidth;
    const int height = juce::jmax (1, juce::roundToInt ((float) paneHeight * scale));
    juce::Image picture (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (picture);
        // The screen the pane sits on in the display unit.
        g.setGradientFill (juce::ColourGradient (theme.displayGlass, (float) width / 2.0f, 0.0f, theme.displayBezel,
                                                 (float) width / 2.0f, (float) height + 60.0f * scale, true));
        g.fillAll();
        // The scale is added after the fill, so the background covers the whole image in output
        // pixels.
        g.addTransform (juce::AffineTransform::scale (scale));
        pane.paintEntireComponent (g, true);
    }

    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (!stream.openedOk())
        return "cannot write '" + file.getFullPathName() + "'";
    juce::PNGImageFormat png;
    if (!png.writeImageToStream (picture, stream))
        return "cannot write '" + file.getFullPathName() + "'";
    // The stream is flushed before its status is read, so a failed final write is reported rather
    // than lost.
    stream.flush();
    if (stream.getStatus().failed())
        return "cannot write '" + file.getFullPathName() + "': " + stream.getStatus().getErrorMessage();
    return {};
}
} // namespace

int runCurve (const juce::StringArray& args)
{
    CurveOptions options;
    if (auto error = parse (args, options))
        return failWith (*error + "\nusage: zq-t42 curve [--set id=value]... [--rate HZ] [--bypass] [--png FILE "
                                  "[--width W]]");

    auto processor = makeProcessor();
    if (auto error = applySettings (*processor, options.settings))
        return failWith (*error);

    const auto& spec = processor->getSpec();
    std::vector<float> values;
    for (const auto& param : spec.params)
        values.push_back (processor->parameter (param.id)->getValue());
    // Bypass holds when --bypass is given or when a --set value turned the bypass parameter on (at
    // or above 0.5).
    const bool bypassed = options.bypass || processor->getBypassParameter()->getValue() >= 0.5f;

    // The editor's own probe, on its own thread.
    TransferProbe probe (spec);
    probe.request (values, options.sampleRate, bypassed);
    TransferProbe::Curve curve;
    // Polls every millisecond until the probe has a curve; there is no time limit.
    while (!probe.take (curve))
        juce::Thread::sleep (1);

    for (const auto& [in, out] : curve)
        std::printf ("%.3f %.3f\n", (double) in, (double) out);

    const auto threshold = TransferDisplay::measuredThreshold (curve);
    const auto ratio = TransferDisplay::measuredRatio (curve);
    // A missing threshold or an empty ratio text prints "none".
    std::printf ("threshold %s ratio %s\n", threshold ? juce::String (*threshold, 3).toRawUTF8() : "none",
                 ratio.isNotEmpty() ? ratio.toRawUTF8() : "none");

    if (options.pngPath.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.pngPath);
        if (const auto error = writePicture (spec, curve, file, options.pngWidth); error.isNotEmpty())
            return failWith (error);
    }
    return 0;
}

} // namespace zq
