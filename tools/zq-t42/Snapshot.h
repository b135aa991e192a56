#pragma once

#include <juce_core/juce_core.h>

namespace zqt42
{

/** "zq-t42 snapshot OUT.png [--face] [--width W] [--scale S] [--display open|closed] [--set id=value]... [--play IN]
    [--meter input|output|gr] [--no-art]": draws the editor window as the plug-in shows it (with --face, the faceplate
    alone; --no-art needs --face). With --play, IN runs through the processor and its meter frames
    reach the faceplate at the editor's 30 Hz cadence, so the needle and lamps stand where the audio left them.
    Returns the process exit code. */
int runSnapshot (const juce::StringArray& args);

} // namespace zqt42
