#pragma once

#include <juce_core/juce_core.h>

namespace zq
{
int runRender (const juce::StringArray& args);
int runParams (const juce::StringArray& args);
int runDemo (const juce::StringArray& args);
int runPreset (const juce::StringArray& args);
int runCurve (const juce::StringArray& args);

/** Prints "zq-t42: message" on standard error and returns the exit code for a failed command. */
int failWith (const juce::String& message);

/** Prints a message meant for users (a refused preset) exactly as the editor shows it, and fails. */
int failWithUserMessage (const juce::String& message);
} // namespace zq
