/*
 * Makes, holds and clears per-download folders under "Orvane Updates" in a temporary folder, and
 * checks a downloaded installer by size and SHA-256. A new folder is made under a dot-prefixed
 * name, locked through flock on its ".in-use" file, and only then renamed to "<productKey>-<hex>",
 * so removeEarlierDownloads, which matches only "<productKey>-*", never meets it unlocked.
 * DownloadFolder owns the lock's descriptor, and the hold lasts until that descriptor closes.
 * matchesInstaller checks type and size before calling sha256Of, which hashes in pieces and asks
 * shouldStop before each read.
 */
#include "update/DownloadFiles.h"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::update
{
namespace
{
// Names tried are the bare name, then the name with 2 appended, up to 100.
constexpr int kMaxNameAttempts = 100;
// A 1 MiB file takes 16 full reads plus one read returning 0, with shouldStop asked before each of
// the 17.
constexpr int kHashPieceBytes = 65536;
constexpr const char* kHoldFileName = ".in-use";

/** A real folder, not a link to one, that belongs to this user. */
bool isOwnFolder (const juce::File& folder)
{
    // lstat reports a link as a link, so a link to a folder fails S_ISDIR.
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

    // Any group or other bit forces a chmod: 0755 & 077 is 055, so it becomes 0700; an already
    // private folder is left as is.
    return (info.st_mode & 077) == 0 || ::chmod (path, 0700) == 0;
}

bool exists (const juce::File& f)
{
    struct stat info = {};
    // Also true for a link, even a dangling one, so a planted link blocks that name.
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
}

/** Opens the hold file of folder (making it when asked) and takes its lock without waiting; -1 when the file is
    missing, a link, or held by someone else. */
int takeHold (const juce::File& folder, bool make)
{
    const auto path = folder.getChildFile (kHoldFileName).getFullPathName();
    // Without make the file is opened read-only and not created, so a missing hold file gives -1;
    // O_NOFOLLOW fails when the file itself is a link.
    const int fd = ::open (path.toRawUTF8(), (make ? O_CREAT | O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return -1;

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return -1;
    }

    return fd;
}

bool isHeld (const juce::File& folder)
{
    const auto path = folder.getChildFile (kHoldFileName).getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return false;

    // The lock fails only while some other descriptor holds it; on success, closing releases it at
    // once, and a missing file counts as not held.
    const bool held = ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    ::close (fd);
    return held;
}
} // namespace

//==============================================================================
DownloadFolder::DownloadFolder (const juce::File& made, int heldLock)
    : folder (made)
    , lock (heldLock)
{
}

DownloadFolder::~DownloadFolder()
{
    // Closing the descriptor releases the flock, so other instances may delete the folder from
    // then on.
    if (lock >= 0)
        ::close (lock);
}

void DownloadFolder::remove()
{
    // Checked again at deletion so that a link put in the folder's place is not followed.
    if (isOwnFolder (folder))
        folder.deleteRecursively (false);
}

//==============================================================================
std::unique_ptr<DownloadFolder> makeDownloadFolder (const juce::String& productKey)
{
    return makeDownloadFolderIn (juce::File::getSpecialLocation (juce::File::tempDirectory), productKey);
}

std::unique_ptr<DownloadFolder> makeDownloadFolderIn (const juce::File& temporaryFolder, const juce::String& productKey)
{
    const auto updates = temporaryFolder.getChildFile ("Orvane Updates");

    if (!makeUpdatesFolder (updates))
        return nullptr;

    juce::Random random;
    random.setSeedRandomly();
    const auto name = productKey + "-" + juce::String::toHexString (random.nextInt64());

    // Made and held under a name no clean-up looks for, and only then given its own: no other instance can
    // delete it in between.
    const auto hidden = updates.getChildFile ("." + name);

    // mkdir fails when anything, a link included, already has the hidden name.
    if (::mkdir (hidden.getFullPathName().toRawUTF8(), 0700) != 0)
        return nullptr;

    const int lock = takeHold (hidden, true);

    if (lock < 0)
    {
        hidden.deleteRecursively (false);
        return nullptr;
    }

    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt)
    {
        const auto folder = updates.getChildFile (attempt == 1 ? name : name + juce::String (attempt));

        // exists is checked first because rename would replace an empty folder that already has
        // the name.
        if (!exists (folder) &&
            ::rename (hidden.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()) == 0)
            return std::unique_ptr<DownloadFolder> (new DownloadFolder (folder, lock));
    }

    ::close (lock);
    // After 100 taken names the hidden folder is deleted.
    hidden.deleteRecursively (false);
    return nullptr;
}

juce::String installerFileName (const juce::String& productKey, const Version& version, const juce::String& platformKey)
{
    // For a "linux-aarch64" key the name ends "-linux-aarch64.tar.gz"; any key starting with
    // neither prefix gets the Windows name.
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

    // Only the top level is listed; hidden ".<name>" folders still being made never match the
    // pattern.
    for (const auto& entry : juce::RangedDirectoryIterator (updates, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();

        if (!folder.getFileName().matchesWildcard (pattern, false) || !isOwnFolder (folder))
            continue;

        // Held while it is deleted, so that no instance takes it up in between.
        const int lock = takeHold (folder, false);

        // A folder whose hold file is missing gives -1 and isHeld false, so it is deleted; only
        // one held elsewhere is skipped.
        if (lock < 0 && isHeld (folder))
            continue;

        folder.deleteRecursively (false);

        if (lock >= 0)
            ::close (lock);
    }
}

bool matchesInstaller (const juce::File& file, juce::int64 size, const juce::String& sha256,
                       const std::function<bool()>& shouldStop)
{
    // A size mismatch refuses the file without hashing it.
    if (!file.existsAsFile() || file.isSymbolicLink() || file.getSize() != size)
        return false;

    const auto hash = sha256Of (file, shouldStop);
    // sha256Of gives lower case, so the expected hash is lowered; an empty hash, from a stop or a
    // read error, never matches.
    return hash.isNotEmpty() && hash == sha256.toLowerCase();
}

juce::String sha256Of (const juce::File& file, const std::function<bool()>& shouldStop)
{
    if (!file.existsAsFile() || sodium_init() < 0)
        return {};

    juce::FileInputStream in (file);

    if (!in.openedOk())
        return {};

    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);
    juce::HeapBlock<unsigned char> piece (kHashPieceBytes);

    for (;;)
    {
        // Up to the list's 4 GiB: a pass that could not stop would hold up closing the editor.
        if (shouldStop != nullptr && shouldStop())
            return {};

        const auto count = in.read (piece.get(), kHashPieceBytes);

        if (count < 0)
            return {};

        if (count == 0)
            break;

        crypto_hash_sha256_update (&state, piece.get(), static_cast<unsigned long long> (count));
    }

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&state, digest);
    // Group size 0 gives no separators: 32 bytes become 64 hexadecimal digits.
    return juce::String::toHexString (digest, sizeof (digest), 0);
}

} // namespace orvane::update
