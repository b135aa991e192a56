#pragma once

#include <juce_core/juce_core.h>

namespace zqt42
{

/** "zq-t42 snapshot OUT.png [--width W] [--scale S] [--set id=value]... [--play IN] [--meter input|output|gr] [--no-art]":
    draws the faceplate as the plug-in shows it. With --play, IN runs through the processor and its meter frames
    reach the faceplate at the editor's 30 Hz cadence, so the needle and lamps stand where the audio left them.
    Returns the process exit code. */
int runSnapshot (const juce::StringArray& args);

} // namespace zqt42
