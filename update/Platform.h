#pragma once

#include <juce_core/juce_core.h>

namespace orvane::update
{

/** The key under which the update list names installers for this build: "mac-universal" on Apple,
    "linux-x86_64" on Linux x86-64. */
juce::String thisPlatformKey();

/** The system's name as the card says it: "macOS", "Linux" or "Windows". */
juce::String platformName (const juce::String& platformKey);

/** Hands a verified installer to the system without waiting for it: the Installer application on macOS; on Linux,
    which has no system installer, the desktop's file manager shows the file (selected in its folder where the file
    manager can, else the folder opens; nothing is run or unpacked). Empty text when that started, else a phrase
    that says what would not start. */
juce::String launchInstaller (const juce::File& file);

/** The command launchInstaller starts for file; empty when this system has nothing to start it with. */
juce::StringArray installerCommand (const juce::File& file);

/** The file's "file://" address, with every byte beyond letters, digits and "/-._~" percent-escaped. */
juce::String fileUri (const juce::File& file);

} // namespace orvane::update
