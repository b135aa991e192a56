/*
 * The tool's entry point. It keeps JUCE's GUI support initialised for the whole run and collects
 * the arguments as UTF-8. The first word picks a command function, which receives the remaining
 * arguments and returns the exit code. A missing or unknown command prints the usage text and
 * exits with 2.
 */
#include "ArtPreview.h"
#include "Commands.h"
#include "Snapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
const char* const usage =
    "usage: zq-t42 <command> ...\n"
    "\n"
    "  render IN OUT [--preset FILE] [--key KEY] [--set id=value]... [--bypass] [--block N]\n"
    "        runs an audio file (WAV, AIFF, FLAC, Ogg) through the compressor and writes a 32-bit float WAV;\n"
    "        --set values apply on top of the preset; --key feeds KEY (mono or stereo, IN's rate) to the\n"
    "        side-chain input, heard with --set scSource=external; a shorter key is padded with silence\n"
    "  preset save FILE [--set id=value]...\n"
    "        writes the settings (defaults plus --set values) as a preset file\n"
    "  params\n"
    "        lists every host parameter with its range, default and value texts\n"
    "  demo [DIR]\n"
    "        renders a synthesised drum-and-bass loop and shows what the compressor did (default DIR: ./demo)\n"
    "  curve [--set id=value]... [--rate HZ] [--bypass] [--png FILE [--width W]]\n"
    "        measures the static curve as the transfer display does: one 'inputDb outputDb' line per level,\n"
    "        then the measured threshold and ratio; --png also draws the transfer pane (W pixels wide)\n"
    "  art PREVIEW.png [WIDTH]\n"
    "        composes the front panel with every control at its default into one picture\n"
    "  snapshot OUT.png [--face] [--width W] [--scale S] [--display open|closed] [--set id=value]...\n"
    "           [--play IN] [--meter input|output|gr] [--no-art]\n"
    "        draws the plug-in's window as it shows it, zoomed by S (0.5 to 4) or to W pixels wide, with the\n"
    "        displays open (default) or closed; --face draws the faceplate alone (W pixels wide, default 800,\n"
    "        S device pixels per pixel; --no-art shows its placeholder panel); --play runs IN through the\n"
    "        processor and refreshes the window at 30 Hz, so the needle and lamps stand where the audio left them\n";
} // namespace

int main (int argc, char** argv)
{
    // The initialiser lives until main returns, so JUCE stays set up while any command runs.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // A bare call is an error: usage goes to standard error with exit code 2. An explicit request
    // for help prints usage to standard output and exits with 0.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        std::fputs (usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }

    const auto command = args[0];
    // The command word is removed, so each command sees only its own arguments.
    args.remove (0);

    if (command == "render")
        return zq::runRender (args);
    if (command == "params")
        return zq::runParams (args);
    if (command == "demo")
        return zq::runDemo (args);
    if (command == "art")
        return zqt42::runArtPreview (args);
    if (command == "snapshot")
        return zqt42::runSnapshot (args);
    if (command == "curve")
        return zq::runCurve (args);
    if (command == "preset")
        return zq::runPreset (args);

    std::fprintf (stderr, "zq-t42: unknown command '%s'\n\n%s", command.toRawUTF8(), usage);
    return 2;
}
