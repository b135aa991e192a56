#include "update/DownloadFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane::update;

namespace
{
int modeOf (const juce::File& f)
{
    struct stat info = {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<int> (info.st_mode & 0777) : -1;
}

struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("orvane-update-test");
};
} // namespace

TEST (DownloadFilesTest, EachDownloadGetsAFreshFolderOnlyItsUserCanEnter)
{
    const TemporaryFolder temp;
    const auto first = makeDownloadFolderIn (temp.folder, "DiDed");
    const auto second = makeDownloadFolderIn (temp.folder, "DiDed");

    ASSERT_TRUE (first && second);
    EXPECT_NE (*first, *second);

    for (const auto& folder : {*first, *second})
    {
        EXPECT_EQ (folder.getParentDirectory(), temp.folder.getChildFile ("Orvane Updates"));
        EXPECT_TRUE (folder.getFileName().matchesWildcard ("DiDed-*", false)) << folder.getFileName();
        EXPECT_TRUE (folder.getFileName().fromFirstOccurrenceOf ("-", false, false).containsOnly ("0123456789abcdef"));
        EXPECT_EQ (modeOf (folder), 0700);
    }

    EXPECT_EQ (modeOf (temp.folder.getChildFile ("Orvane Updates")), 0700);
}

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

    for (const auto& c : cases)
    {
        ::unlink (updates.getFullPathName().toRawUTF8());
        updates.deleteRecursively();

        if (!c.prepare())
        {
            EXPECT_NE (::geteuid(), 0u) << c.what;
            continue;
        }

        const auto folder = makeDownloadFolderIn (temp.folder, "DiDed");
        EXPECT_EQ (folder.has_value(), c.expected) << c.what;
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.what;

        if (c.expected)
        {
            EXPECT_EQ (modeOf (updates), 0700) << c.what;
        }
    }
}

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

    const auto earlier = *makeDownloadFolderIn (temp.folder, "DiDed");
    ASSERT_TRUE (earlier.getChildFile ("DiDed-1.1.pkg").replaceWithText ("old"));
    ASSERT_TRUE (outside.createSymbolicLink (earlier.getChildFile ("inside-link"), true));
    ASSERT_TRUE (outside.createSymbolicLink (updates.getChildFile ("DiDed-link"), true));
    const auto otherProduct = *makeDownloadFolderIn (temp.folder, "DiDedX");
    const auto notAFolder = updates.getChildFile ("DiDed-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    // Another user's folder of the same name pattern stays (only root can make one to try this with).
    const auto foreign = updates.getChildFile ("DiDed-foreign");
    const bool canChown = ::geteuid() == 0 && foreign.createDirectory() &&
                          ::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534) == 0;

    removeEarlierDownloads (temp.folder, "DiDed");

    EXPECT_FALSE (earlier.exists());
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile()) << "no link was followed";
    EXPECT_TRUE (updates.getChildFile ("DiDed-link").isSymbolicLink());
    EXPECT_TRUE (otherProduct.isDirectory());
    EXPECT_TRUE (notAFolder.existsAsFile());
    if (canChown)
        EXPECT_TRUE (foreign.isDirectory());

    // A downloads folder that is itself a link is not entered at all.
    const TemporaryFolder second;
    const auto target = second.folder.getChildFile ("elsewhere");
    ASSERT_TRUE (target.getChildFile ("DiDed-1").createDirectory());
    ASSERT_TRUE (target.createSymbolicLink (second.folder.getChildFile ("Orvane Updates"), true));
    removeEarlierDownloads (second.folder, "DiDed");
    EXPECT_TRUE (target.getChildFile ("DiDed-1").isDirectory());
}

TEST (DownloadFilesTest, AnInstallerMatchesOnlyAsAPlainFileOfTheListedSizeAndHash)
{
    const TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("DiDed-1.2.pkg");
    ASSERT_TRUE (file.replaceWithText ("abc"));
    const juce::String abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const auto link = temp.folder.getChildFile ("link.pkg");
    ASSERT_TRUE (file.createSymbolicLink (link, true));

    EXPECT_TRUE (matchesInstaller (file, 3, abc));
    EXPECT_TRUE (matchesInstaller (file, 3, abc.toUpperCase()));
    EXPECT_FALSE (matchesInstaller (file, 4, abc));
    EXPECT_FALSE (matchesInstaller (file, 3, abc.replaceSection (0, 1, "c")));
    EXPECT_FALSE (matchesInstaller (link, 3, abc)) << "a link is never handed over";
    EXPECT_FALSE (matchesInstaller (temp.folder.getChildFile ("missing"), 3, abc));
}

TEST (DownloadFilesTest, Sha256OfReadsTheFileBack)
{
    const TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("abc");
    ASSERT_TRUE (file.replaceWithText ("abc"));

    EXPECT_EQ (sha256Of (file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (sha256Of (temp.folder.getChildFile ("missing")), "");
    EXPECT_EQ (sha256Of (temp.folder), "");
}
