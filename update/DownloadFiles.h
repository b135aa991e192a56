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

/** Deletes the folders of earlier downloads of productKey ("<productKey>-*" in "Orvane Updates"). Only real
    folders that belong to this user are deleted, and no link is followed, neither to nor inside them. */
void removeEarlierDownloads (const juce::File& temporaryFolder, const juce::String& productKey);

/** True when file is a plain file (not a link) of exactly size bytes whose SHA-256 is sha256. */
bool matchesInstaller (const juce::File& file, juce::int64 size, const juce::String& sha256);

/** "<productKey>-<version>.pkg" for Mac platforms, "<productKey>-<version>-<platformKey>.tar.gz" for Linux
    platforms, "<productKey>-<version>-Setup.exe" otherwise. */
juce::String installerFileName (const juce::String& productKey, const Version& version,
                                const juce::String& platformKey);

/** SHA-256 of the file's content as 64 lower-case hexadecimal digits; empty when the file cannot be read. */
juce::String sha256Of (const juce::File& file);

} // namespace orvane::update
