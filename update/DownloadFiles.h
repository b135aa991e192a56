#pragma once

#include "update/Version.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace orvane::update
{

/** The folder of one download, held while this object lives: another instance's clean-up leaves a held folder
    alone, whether its download is still being written or has been verified and waits for the user. The hold is an
    advisory lock on a file inside the folder, which the system lets go of when its holder ends, even by a crash. */
class DownloadFolder
{
public:
    ~DownloadFolder(); // lets go of the folder; it stays on disk

    const juce::File& getFile() const noexcept { return folder; }

    /** Deletes the folder with everything in it. */
    void remove();

private:
    DownloadFolder (const juce::File& made, int heldLock);
    friend std::unique_ptr<DownloadFolder> makeDownloadFolderIn (const juce::File&, const juce::String&);

    juce::File folder;
    int lock = -1;

    JUCE_DECLARE_NON_COPYABLE (DownloadFolder)
};

/** A new folder for one download, "<productKey>-<random hex>" inside "Orvane Updates" in the system's temporary
    folder, that only the current user can enter, held from the moment it has its name. None when "Orvane Updates"
    is a link or belongs to another user (the temporary folder may be shared), or when the folder cannot be made. */
std::unique_ptr<DownloadFolder> makeDownloadFolder (const juce::String& productKey);

/** makeDownloadFolder with another folder in place of the system's temporary folder. */
std::unique_ptr<DownloadFolder> makeDownloadFolderIn (const juce::File& temporaryFolder, const juce::String& productKey);

/** Deletes the folders of earlier downloads of productKey ("<productKey>-*" in "Orvane Updates") that no instance
    holds. Only real folders that belong to this user are deleted, and no link is followed, neither to nor inside
    them. */
void removeEarlierDownloads (const juce::File& temporaryFolder, const juce::String& productKey);

/** True when file is a plain file (not a link) of exactly size bytes whose SHA-256 is sha256; false as soon as
    shouldStop says so. */
bool matchesInstaller (const juce::File& file, juce::int64 size, const juce::String& sha256,
                       const std::function<bool()>& shouldStop = nullptr);

/** "<productKey>-<version>.pkg" for Mac platforms, "<productKey>-<version>-<platformKey>.tar.gz" for Linux
    platforms, "<productKey>-<version>-Setup.exe" otherwise. */
juce::String installerFileName (const juce::String& productKey, const Version& version,
                                const juce::String& platformKey);

/** SHA-256 of the file's content as 64 lower-case hexadecimal digits; empty when the file cannot be read or when
    shouldStop, asked between pieces of the file, says to stop. */
juce::String sha256Of (const juce::File& file, const std::function<bool()>& shouldStop = nullptr);

} // namespace orvane::update
