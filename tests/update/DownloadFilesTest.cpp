/*
 * Tests the download-folder helpers on POSIX. The helpers give each download its own private
 * folder under a shared updates folder, and they refuse an updates folder that is a link, a plain
 * file or owned by another user. They also name the installer file for each platform key, clean up
 * earlier downloads that no live holder keeps, and match an installer file by size and SHA-256.
 * Each test works inside its own TemporaryFolder. Permissions are read with lstat, so a link
 * reports its own mode and never its target's.
 */
#include "update/DownloadFiles.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane::update;

namespace
{
// Returns only the permission bits of the entry itself, such as 0700. lstat does not follow a
// symbolic link. The result is -1 when the entry cannot be read, and no expected mode equals -1.
int modeOf (const juce::File& f)
{
    struct stat info = {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<int> (info.st_mode & 0777) : -1;
}

// Gives each test a uniquely named directory and deletes it with everything below when the object
// leaves scope, so every case starts from an empty folder.
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    // createTempFile only picks an unused name here; the constructor then turns that path into a
    // directory.
    juce::File folder = juce::File::createTempFile ("orvane-update-test");
};
} // namespace

// Two calls with the same product key must still give two distinct folders, each named after the
// key plus a suffix and placed in the shared updates folder.
TEST (DownloadFilesTest, EachDownloadGetsAFreshFolderOnlyItsUserCanEnter)
{
    const TemporaryFolder temp;
    const auto first = makeDownloadFolderIn (temp.folder, "DiDed");
    const auto second = makeDownloadFolderIn (temp.folder, "DiDed");

    ASSERT_TRUE (first && second);
    EXPECT_NE (first->getFile(), second->getFile());

    for (const auto& folder : {first->getFile(), second->getFile()})
    {
        EXPECT_EQ (folder.getParentDirectory(), temp.folder.getChildFile ("Orvane Updates"));
        EXPECT_TRUE (folder.getFileName().matchesWildcard ("DiDed-*", false)) << folder.getFileName();
        // Everything after the first dash must be lower-case hex, so only the key and hex digits
        // ever reach the folder name.
        EXPECT_TRUE (folder.getFileName().fromFirstOccurrenceOf ("-", false, false).containsOnly ("0123456789abcdef"));
        // 0700 lets the owner read, write and enter, and gives group and others nothing.
        EXPECT_EQ (modeOf (folder), 0700);
    }

    // The shared parent is made private too, not only each download folder inside it.
    EXPECT_EQ (modeOf (temp.folder.getChildFile ("Orvane Updates")), 0700);
}

// Each case leaves the updates path in one state and says whether a download folder may then be
// made there. Only an own directory with loose permissions is accepted, and it is tightened.
TEST (DownloadFilesTest, RefusesAnUpdatesFolderThatIsALinkOrSomeoneElses)
{
    const TemporaryFolder temp;
    const auto updates = temp.folder.getChildFile ("Orvane Updates");
    const auto elsewhere = temp.folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    const struct
    {
        const char* what;
        std::function<bool()> prepare;
        bool expected;
    } cases[] = {
        {"a link to another folder", [&] { return elsewhere.createSymbolicLink (updates, true); }, false},
        {"a plain file", [&] { return updates.replaceWithText ("x"); }, false},
        {"our own folder left open to others",
         [&] { return updates.createDirectory() && ::chmod (updates.getFullPathName().toRawUTF8(), 0777) == 0; }, true},
        {"another user's folder",
         [&]
         {
             // Only root can give a folder away; elsewhere this case cannot be set up.
             return ::geteuid() == 0 && updates.createDirectory() &&
                    ::chown (updates.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
         },
         false},
    };

    // unlink removes a link itself without touching its target, and deleteRecursively then clears
    // a directory or file. Together they make every case start with no updates entry at all.
    for (const auto& c : cases)
    {
        ::unlink (updates.getFullPathName().toRawUTF8());
        updates.deleteRecursively();

        // A case whose setup fails is skipped. Only the chown case can fail, and only when not
        // running as root, so a failed setup while running as root is reported.
        if (!c.prepare())
        {
            EXPECT_NE (::geteuid(), 0u) << c.what;
            continue;
        }

        const auto folder = makeDownloadFolderIn (temp.folder, "DiDed");
        // A link, a plain file or a folder owned by another id gives nullptr. The own folder that
        // was opened up gives a folder.
        EXPECT_EQ (folder != nullptr, c.expected) << c.what;
        // The link target must stay empty, so nothing was created through the link.
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.what;

        if (c.expected)
        {
            // The accepted folder was set to 0777 during setup, so reading 0700 shows that it was
            // tightened, not merely accepted.
            EXPECT_EQ (modeOf (updates), 0700) << c.what;
        }
    }
}

// The platform key picks the file name's shape: a mac key gives .pkg, a win key gives -Setup.exe,
// and a Linux key appends the key and .tar.gz. The input "v01.2.0" is written as 1.2.0, so the
// version is printed in normalised form.
TEST (DownloadFilesTest, InstallerFileNameFollowsThePlatform)
{
    EXPECT_EQ (installerFileName ("DiDed", *Version::parse ("1.2"), "mac-universal"), "DiDed-1.2.pkg");
    EXPECT_EQ (installerFileName ("DiDed", *Version::parse ("v01.2.0"), "win-x64"), "DiDed-1.2.0-Setup.exe");
    EXPECT_EQ (installerFileName ("DiDed", *Version::parse ("1.2"), "linux-x86_64"), "DiDed-1.2-linux-x86_64.tar.gz");
}

TEST (DownloadFilesTest, CleaningUpDeletesOnlyThisUsersOwnDownloadFoldersAndFollowsNoLink)
{
    const TemporaryFolder temp;
    const auto updates = temp.folder.getChildFile ("Orvane Updates");
    const auto outside = temp.folder.getChildFile ("precious");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("keep.txt").replaceWithText ("keep"));

    // Made by instances that have ended: nothing holds them any more.
    const auto earlier = makeDownloadFolderIn (temp.folder, "DiDed")->getFile();
    ASSERT_TRUE (earlier.getChildFile ("DiDed-1.1.pkg").replaceWithText ("old"));
    ASSERT_TRUE (outside.createSymbolicLink (earlier.getChildFile ("inside-link"), true));
    ASSERT_TRUE (outside.createSymbolicLink (updates.getChildFile ("DiDed-link"), true));
    // This key only extends the tested key, so its folders must not match the tested key plus a
    // dash.
    const auto otherProduct = makeDownloadFolderIn (temp.folder, "DiDedX")->getFile();
    // A plain file whose name fits the pattern must survive, because cleanup removes folders only.
    const auto notAFolder = updates.getChildFile ("DiDed-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    // Another user's folder of the same name pattern stays (only root can make one to try this with).
    const auto foreign = updates.getChildFile ("DiDed-foreign");
    // canChown is true only when running as root and the chown succeeded, so the check on the
    // foreign folder runs only where that folder could be made.
    const bool canChown = ::geteuid() == 0 && foreign.createDirectory() &&
                          ::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534) == 0;

    // No holder exists for any folder here, because each makeDownloadFolderIn result above was a
    // temporary that was destroyed at once.
    removeEarlierDownloads (temp.folder, "DiDed");

    EXPECT_FALSE (earlier.exists());
    // The removed folder held a link to outside. The file still being there shows that the link
    // was deleted, not entered.
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile()) << "no link was followed";
    // A link that sits directly in the updates folder and fits the name pattern is left in place,
    // not followed and not removed.
    EXPECT_TRUE (updates.getChildFile ("DiDed-link").isSymbolicLink());
    EXPECT_TRUE (otherProduct.isDirectory());
    EXPECT_TRUE (notAFolder.existsAsFile());
    if (canChown)
    {
        EXPECT_TRUE (foreign.isDirectory());
    }

    // A downloads folder that is itself a link is not entered at all.
    const TemporaryFolder second;
    const auto target = second.folder.getChildFile ("elsewhere");
    ASSERT_TRUE (target.getChildFile ("DiDed-1").createDirectory());
    // Here the updates path itself is a link to a folder that holds a matching child. That child
    // must survive, because cleanup refuses to enter the link.
    ASSERT_TRUE (target.createSymbolicLink (second.folder.getChildFile ("Orvane Updates"), true));
    removeEarlierDownloads (second.folder, "DiDed");
    EXPECT_TRUE (target.getChildFile ("DiDed-1").isDirectory());
}

TEST (DownloadFilesTest, CleaningUpLeavesAFolderAnotherInstanceHoldsUntilItLetsGo)
{
    const TemporaryFolder temp;
    // Both holders stay alive in this scope, so each keeps its folder through the cleanup below.
    auto writing = makeDownloadFolderIn (temp.folder, "DiDed");
    auto verified = makeDownloadFolderIn (temp.folder, "DiDed");
    ASSERT_TRUE (writing && verified);
    ASSERT_TRUE (verified->getFile().getChildFile ("DiDed-1.2-linux-x86_64.tar.gz").replaceWithText ("ok"));
    // The holder returned here is a temporary and is gone at once, so this folder is unheld. The
    // holder in mine, by contrast, is kept alive.
    const auto left = makeDownloadFolderIn (temp.folder, "DiDed")->getFile();
    const auto mine = makeDownloadFolderIn (temp.folder, "DiDed");
    const auto updates = temp.folder.getChildFile ("Orvane Updates");

    // Made before this change: no hold file at all.
    const auto older = updates.getChildFile ("DiDed-0123456789abcdef");
    // A folder with no hold file at all counts as unheld and is removed like any other earlier
    // download.
    ASSERT_TRUE (older.createDirectory());
    ASSERT_TRUE (older.getChildFile ("DiDed-1.1.pkg").replaceWithText ("old"));

    removeEarlierDownloads (temp.folder, "DiDed");

    EXPECT_TRUE (writing->getFile().isDirectory());
    EXPECT_TRUE (verified->getFile().getChildFile ("DiDed-1.2-linux-x86_64.tar.gz").existsAsFile());
    EXPECT_TRUE (mine->getFile().isDirectory()) << "a folder its own maker still holds stays too";
    EXPECT_FALSE (left.exists());
    EXPECT_FALSE (older.exists());

    // An instance that ends (or crashes) lets go; then its folder is an earlier download like any other.
    const auto verifiedFolder = verified->getFile();
    // Releasing the holder is the only change made to this folder, and it alone makes the folder
    // eligible for cleanup.
    verified.reset();
    removeEarlierDownloads (temp.folder, "DiDed");
    EXPECT_FALSE (verifiedFolder.exists());
    EXPECT_TRUE (writing->getFile().isDirectory());

    // remove deletes the held folder directly, without going through the cleanup.
    writing->remove();
    EXPECT_FALSE (writing->getFile().exists());

    // Nothing but the held folder is left, not even one in the making.
    EXPECT_EQ (updates.findChildFiles (juce::File::findDirectories, false, "*").size(), 1);
}

TEST (DownloadFilesTest, AnInstallerMatchesOnlyAsAPlainFileOfTheListedSizeAndHash)
{
    const TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("DiDed-1.2.pkg");
    ASSERT_TRUE (file.replaceWithText ("abc"));
    const juce::String abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const auto link = temp.folder.getChildFile ("link.pkg");
    ASSERT_TRUE (file.createSymbolicLink (link, true));

    // The file holds three bytes, so size 3 matches. The digest compares without regard to case,
    // since upper case also passes, but a single changed character fails.
    EXPECT_TRUE (matchesInstaller (file, 3, abc));
    EXPECT_TRUE (matchesInstaller (file, 3, abc.toUpperCase()));
    EXPECT_FALSE (matchesInstaller (file, 4, abc));
    EXPECT_FALSE (matchesInstaller (file, 3, abc.replaceSection (0, 1, "c")));
    // Even with the right size and digest, a path that is a symbolic link never matches.
    EXPECT_FALSE (matchesInstaller (link, 3, abc)) << "a link is never handed over";
    // A missing file never matches.
    EXPECT_FALSE (matchesInstaller (temp.folder.getChildFile ("missing"), 3, abc));
}

TEST (DownloadFilesTest, Sha256OfReadsTheFileBack)
{
    const TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("abc");
    ASSERT_TRUE (file.replaceWithText ("abc"));

    EXPECT_EQ (sha256Of (file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A missing path and a directory both give the empty string instead of a digest.
    EXPECT_EQ (sha256Of (temp.folder.getChildFile ("missing")), "");
    EXPECT_EQ (sha256Of (temp.folder), "");

    // Ten pieces and a bit: the hash agrees with JUCE's over the pieces' seams, and the pass stops when asked.
    const auto big = temp.folder.getChildFile ("big");
    // 10 × 65536 + 7 bytes make ten full 65536-byte pieces plus a 7-byte tail, so the running hash
    // crosses every piece boundary and also ends on a short piece.
    juce::MemoryBlock bytes (10 * 65536 + 7);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = static_cast<char> ((i * 31) % 253);
    ASSERT_TRUE (big.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (sha256Of (big), juce::SHA256 (bytes).toHexString());

    int asked = 0;
    // The stop callback returns false on its first three calls and true on its fourth. The result
    // is therefore empty, and asked == 4 shows that the callback is checked before each piece and
    // never again after it says stop.
    EXPECT_EQ (sha256Of (big, [&] { return ++asked > 3; }), "");
    EXPECT_EQ (asked, 4) << "asked before each piece, and stopped at once";
    // A pass that stops at once means no match, even though the size and digest are both right.
    EXPECT_FALSE (matchesInstaller (big, (juce::int64) bytes.getSize(), juce::SHA256 (bytes).toHexString(),
                                    [] { return true; }));
}
