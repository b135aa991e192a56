#pragma once

#include "update/Version.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace orvane::update
{

/** A new folder for one download, "<productKey>-<random hex>" inside "Orvane Updates" in the system's temporary
    folder, that only the current user can enter. None when "Orvane Updates" is a link or belongs to another user
    (the temporary folder may be shared), or when the folder cannot be made. */
std::optional<juce::File> makeDownloadFolder (const juce::String& productKey);

/** makeDownloadFolder with another folder in place of the system's temporary folder. */
std::optional<juce::File> makeDownloadFolderIn (const juce::File& temporaryFolder, const juce::String& productKey);

/** "<productKey>-<version>.pkg" for Mac platforms, "<productKey>-<version>-Setup.exe" otherwise. */
juce::String installerFileName (const juce::String& productKey, const Version& version,
                                const juce::String& platformKey);

/** SHA-256 of the file's content as 64 lower-case hexadecimal digits; empty when the file cannot be read. */
juce::String sha256Of (const juce::File& file);

} // namespace orvane::update
