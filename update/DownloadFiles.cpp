#include "update/DownloadFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#if !JUCE_WINDOWS
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvane::update
{
namespace
{
constexpr int kMaxNameAttempts = 100;

enum class Made
{
    made,
    exists,
    failed
};

#if JUCE_WINDOWS
bool isOwnFolder (const juce::File& folder)
{
    return folder.isDirectory() && !folder.isSymbolicLink();
}

bool makeUpdatesFolder (const juce::File& folder)
{
    return folder.createDirectory().wasOk();
}

Made makePrivateFolder (const juce::File& folder)
{
    if (folder.exists())
        return Made::exists;

    return folder.createDirectory().wasOk() ? Made::made : Made::failed;
}
#else
/** A real folder, not a link to one, that belongs to this user. */
bool isOwnFolder (const juce::File& folder)
{
    struct stat info = {};
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) &&
           info.st_uid == ::geteuid();
}

bool makeUpdatesFolder (const juce::File& folder)
{
    const auto fullPath = folder.getFullPathName();
    const auto* path = fullPath.toRawUTF8();
    ::mkdir (path, 0700);

    // lstat, so that a link planted in a shared temporary folder is refused rather than followed.
    struct stat info = {};

    if (::lstat (path, &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;

    return (info.st_mode & 077) == 0 || ::chmod (path, 0700) == 0;
}

Made makePrivateFolder (const juce::File& folder)
{
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
        return Made::made;

    return errno == EEXIST ? Made::exists : Made::failed;
}
#endif
} // namespace

std::optional<juce::File> makeDownloadFolder (const juce::String& productKey)
{
    return makeDownloadFolderIn (juce::File::getSpecialLocation (juce::File::tempDirectory), productKey);
}

std::optional<juce::File> makeDownloadFolderIn (const juce::File& temporaryFolder, const juce::String& productKey)
{
    const auto updates = temporaryFolder.getChildFile ("Orvane Updates");

    if (!makeUpdatesFolder (updates))
        return std::nullopt;

    juce::Random random;
    random.setSeedRandomly();
    const auto name = productKey + "-" + juce::String::toHexString (random.nextInt64());

    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt)
    {
        const auto folder = updates.getChildFile (attempt == 1 ? name : name + juce::String (attempt));

        switch (makePrivateFolder (folder))
        {
            case Made::made:
                return folder;
            case Made::exists:
                continue;
            case Made::failed:
                return std::nullopt;
        }
    }

    return std::nullopt;
}

juce::String installerFileName (const juce::String& productKey, const Version& version, const juce::String& platformKey)
{
    if (platformKey.startsWith ("mac"))
        return productKey + "-" + version.toString() + ".pkg";

    if (platformKey.startsWith ("linux"))
        return productKey + "-" + version.toString() + "-" + platformKey + ".tar.gz";

    return productKey + "-" + version.toString() + "-Setup.exe";
}

void removeEarlierDownloads (const juce::File& temporaryFolder, const juce::String& productKey)
{
    const auto updates = temporaryFolder.getChildFile ("Orvane Updates");

    if (!isOwnFolder (updates))
        return;

    const auto pattern = productKey + "-*";

    for (const auto& entry : juce::RangedDirectoryIterator (updates, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();

        if (folder.getFileName().matchesWildcard (pattern, false) && isOwnFolder (folder))
            folder.deleteRecursively (false);
    }
}

bool matchesInstaller (const juce::File& file, juce::int64 size, const juce::String& sha256)
{
    return file.existsAsFile() && !file.isSymbolicLink() && file.getSize() == size &&
           sha256Of (file) == sha256.toLowerCase();
}

juce::String sha256Of (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    juce::FileInputStream in (file);

    if (!in.openedOk())
        return {};

    return juce::SHA256 (in).toHexString();
}

} // namespace orvane::update
