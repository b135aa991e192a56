/*
 * Drives the update tool as a child process through key generation, signing, verifying and release
 * listing. It then opens the resulting list with the plug-in's own manifest reader. The run and
 * runTool helpers capture standard output and error together and wait up to ten seconds. They give
 * exit code -1 when the process cannot start or does not finish in time. The first test walks an
 * ordered list of steps, each depending on files left by earlier ones. The second builds archives
 * the way packaging does, checks that each wrong one is refused without writing a list, and checks
 * the fields listed for the one accepted.
 */
#include "update/Manifest.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>
#include <sys/stat.h>

namespace
{
struct Outcome
{
    int exitCode = -1;
    juce::String output;
};

// Gives -1 both when the process cannot start (the default Outcome) and when it does not finish
// within ten seconds.
Outcome run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    // The output is read before waiting, so a child that writes a lot is not left blocked on a
    // full pipe while the test waits for it.
    const auto output = process.readAllProcessOutput();
    return {process.waitForProcessToFinish (10000) ? static_cast<int> (process.getExitCode()) : -1, output};
}

Outcome runTool (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    juce::StringArray command{ZQ_UPDATE_TOOL_PATH};
    command.addArray (args);

    if (!tool.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    const auto output = tool.readAllProcessOutput();

    // The exit code is only known once the process has been waited for.
    if (!tool.waitForProcessToFinish (10000))
        return {-1, output};

    return {static_cast<int> (tool.getExitCode()), output};
}
} // namespace

TEST (OrvaneUpdateTest, MakesKeysThenSignsAndChecksLists)
{
    const juce::TemporaryFile temp;
    // Only the temporary file's unique path is used, and it is turned into a folder.
    const auto dir = temp.getFile();
    ASSERT_TRUE (dir.createDirectory());
    const auto path = [&dir] (const char* name) { return dir.getChildFile (name).getFullPathName(); };

    // A schema-1 list with one product and one platform entry. Its sha256 is 64 hex digits, made
    // by repeating a 16-digit run four times. The schema2 copy below differs only in the schema
    // number.
    const juce::String payload =
        R"({"schema":1,"issued":"2026-12-13","allowed_hosts":["dl.orvane.test"],"products":{"DiDed":{"name":"ZQ-T42",)"
        R"("version":"1.2","platforms":{"mac-universal":{"url":"https://dl.orvane.test/zq.pkg","size":10,"sha256":")" +
        juce::String::repeatedString ("0123456789abcdef", 4) + R"("}}}}})";
    ASSERT_TRUE (dir.getChildFile ("payload.json").replaceWithText (payload));
    ASSERT_TRUE (
        dir.getChildFile ("schema2.json").replaceWithText (payload.replace (R"("schema":1)", R"("schema":2)")));

    // keygen writes the secret key to the given path and the public key beside it with ".pub"
    // appended.
    const auto keygen = runTool ({"keygen", path ("maker.key")});
    ASSERT_EQ (keygen.exitCode, 0) << keygen.output;

    struct stat info = {};
    ASSERT_EQ (::stat (path ("maker.key").toRawUTF8(), &info), 0);
    // Only the owner may read or write the secret key file.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    const auto secret = dir.getChildFile ("maker.key").loadFileAsString().trim();
    EXPECT_FALSE (keygen.output.contains (secret)) << "the secret key is never printed";
    EXPECT_TRUE (keygen.output.contains (dir.getChildFile ("maker.key.pub").loadFileAsString().trim()));

    // The steps depend on their order. The second keygen finds the key made above. Signing without
    // --key-for-testing is refused because a fresh key is not the built-in one, so the first
    // verify has no list to read. The test-key sign then writes list.json, which verifies against
    // the .pub file but not against the built-in key alone. The schema-2 sign is refused and
    // leaves no refused.json. A sign with too few arguments prints usage and exits 2.
    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* printed;
    } steps[] = {
        {{"keygen", path ("maker.key")}, 1, "already exists"},
        {{"sign", path ("payload.json"), path ("maker.key"), path ("list.json")},
         1,
         "is not the key compiled into the plug-in"},
        {{"verify", path ("list.json"), path ("maker.key.pub")}, 1, "could not read"},
        {{"sign", "--key-for-testing", path ("payload.json"), path ("maker.key"), path ("list.json")},
         0,
         "WARNING: --key-for-testing"},
        {{"verify", path ("list.json"), path ("maker.key.pub")}, 0, "DiDed 1.2 \"ZQ-T42\""},
        {{"verify", path ("list.json")}, 1, "refused: the update list's signature does not verify"},
        {{"sign", path ("schema2.json"), path ("maker.key"), path ("refused.json"), "--key-for-testing"},
         1,
         "unknown update list schema"},
        {{"verify", path ("refused.json"), path ("maker.key.pub")}, 1, "could not read"},
        {{"sign", path ("payload.json")}, 2, "usage:"},
    };

    for (const auto& step : steps)
    {
        const auto outcome = runTool (step.args);
        // On failure, each check prints the command and everything the tool wrote.
        EXPECT_EQ (outcome.exitCode, step.exitCode) << step.args.joinIntoString (" ") << "\n" << outcome.output;
        EXPECT_TRUE (outcome.output.contains (step.printed)) << step.args.joinIntoString (" ") << "\n"
                                                             << outcome.output;
    }

    // Checked after all steps, this shows that the second keygen, which was refused, left the
    // first key's bytes in place.
    EXPECT_EQ (dir.getChildFile ("maker.key").loadFileAsString().trim(), secret) << "keygen never replaces a key";
}

TEST (OrvaneUpdateTest, ReleaseListsOnlyThisBuildsOwnArchive)
{
    const juce::TemporaryFile temp;
    const auto dir = temp.getFile();
    ASSERT_TRUE (dir.createDirectory());
    const auto path = [&dir] (const juce::String& name) { return dir.getChildFile (name).getFullPathName(); };

    // This build's name, and an archive packed the way packaging packs one.
    // Test builds print JUCE's banner first.
    const auto name = juce::StringArray::fromLines (runTool ({"name"}).output.trim()).strings.getLast();
    // For a name of the form product-1.2-linux-x86_64.tar.gz, the stem is product-1.2-linux-x86_64
    // and the version is 1.2, the text between the first and second hyphens. The platform used
    // later is linux-x86_64, the rest of the stem after the version.
    const auto stem = name.upToLastOccurrenceOf (".tar.gz", false, false);
    const auto version = stem.fromFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("-", false, false);
    ASSERT_TRUE (name.matchesWildcard ("DiDed-*-linux-*.tar.gz", false)) << name;
    // Rebuilds a tree holding BUILD-INFO and install.sh under the given top folder. It then tars
    // and gzips it with fixed order, numeric root ownership and gzip -n, so the archive's bytes do
    // not depend on who made it or when.
    const auto pack = [&] (const juce::String& archive, const juce::String& record, const juce::String& folder)
    {
        const auto tree = dir.getChildFile ("tree");
        tree.deleteRecursively();
        EXPECT_TRUE (tree.getChildFile (folder).createDirectory());
        EXPECT_TRUE (dir.getChildFile (archive).getParentDirectory().createDirectory());
        EXPECT_TRUE (tree.getChildFile (folder + "/BUILD-INFO").replaceWithText (record));
        EXPECT_TRUE (tree.getChildFile (folder + "/install.sh").replaceWithText ("#!/bin/sh\n"));
        // The paths reach the script as $1 to $3, after "sh" fills $0, so spaces in them need no
        // quoting inside the command string.
        const auto made = run ({"sh", "-c",
                                "tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner -C \"$1\" -cf - "
                                "\"$2\" | gzip -9n > \"$3\"",
                                "sh", tree.getFullPathName(), folder, path (archive)});
        EXPECT_EQ (made.exitCode, 0) << made.output;
    };
    // The BUILD-INFO text: product, version, the platform taken from this build's stem, and the C
    // library version. An empty glibc leaves that line without a value.
    const auto record = [&] (const juce::String& v, const juce::String& glibc)
    {
        return "product DiDed\nversion " + v + "\nplatform " +
               stem.fromFirstOccurrenceOf ("-" + version + "-", false, false) + "\nglibc " + glibc + "\n";
    };

    ASSERT_EQ (runTool ({"keygen", path ("maker.key")}).exitCode, 0);
    ASSERT_TRUE (dir.getChildFile ("notes.txt").replaceWithText ("Quieter knees.\n"));
    const char latin1[] = {'c', 'a', 'f', '\xe9', 0};
    // Four bytes are written, without the trailing zero, and they are not valid UTF-8 text.
    ASSERT_TRUE (dir.getChildFile ("latin1.txt").replaceWithData (latin1, 4));

    // "good" matches this build. "other" claims version 0.9. "noglibc" has no C library version.
    // "folder" packs under a different top folder. "renamed" has a file name that is not this
    // build's archive name. "cut" below is good's bytes minus the last 40.
    pack ("good/" + name, record (version, "2.35"), stem);
    pack ("other/" + name, record ("0.9", "2.35"), stem);
    pack ("noglibc/" + name, record (version, ""), stem);
    pack ("folder/" + name, record (version, "2.35"), "ZQ-T42");
    pack ("renamed.tar.gz", record (version, "2.35"), stem);
    juce::MemoryBlock whole;
    ASSERT_TRUE (dir.getChildFile ("good/" + name).loadFileAsData (whole));
    ASSERT_TRUE (dir.getChildFile ("cut/" + name).getParentDirectory().createDirectory());
    ASSERT_TRUE (dir.getChildFile ("cut/" + name).replaceWithData (whole.getData(), whole.getSize() - 40));

    // Every call here passes --key-for-testing, because the list is signed with the key made in
    // this test rather than the built-in one.
    const auto release = [&] (const juce::String& archive, const juce::String& notes = "notes.txt")
    {
        return runTool ({"release", "--key-for-testing", path (archive), "--notes", path (notes), path ("maker.key"),
                         path ("list.json")});
    };

    const struct
    {
        juce::String archive;
        juce::String notes;
        const char* printed;
    } refused[] = {
        {"renamed.tar.gz", "notes.txt", "is not " },
        {"other/" + name, "notes.txt", "not this build's"},
        {"folder/" + name, "notes.txt", "not this build's"},
        {"noglibc/" + name, "notes.txt", "does not say which C library it needs"},
        {"cut/" + name, "notes.txt", "it ends early"},
        {"good/" + name, "latin1.txt", "are not UTF-8 text"},
        {"good/" + name, "missing.txt", "are not UTF-8 text"},
    };

    for (const auto& c : refused)
    {
        const auto outcome = release (c.archive, c.notes);
        EXPECT_EQ (outcome.exitCode, 1) << c.archive << "\n" << outcome.output;
        EXPECT_TRUE (outcome.output.contains (c.printed)) << c.archive << "\n" << outcome.output;
        // A refused release must not leave list.json behind, which also keeps each case from
        // seeing an earlier case's output.
        EXPECT_FALSE (dir.getChildFile ("list.json").exists()) << c.archive;
    }

    // Under the maker's key only, unless it is a test list.
    EXPECT_EQ (runTool ({"release", path ("good/" + name), "--notes", path ("notes.txt"), path ("maker.key"),
                         path ("list.json")})
                   .exitCode,
               1);

    const auto listed = release ("good/" + name);
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    juce::MemoryBlock publicKey;
    // The .pub file holds base64 text. Its decoded bytes are copied into a fixed-size PublicKey,
    // so openManifest checks the signature against the key made here.
    ASSERT_TRUE (orvane::update::core_detail::decodeBase64 (
        dir.getChildFile ("maker.key.pub").loadFileAsString().trim(), publicKey));
    orvane::update::PublicKey key{};
    publicKey.copyTo (key.data(), 0, key.size());
    const auto opened = orvane::update::openManifest (dir.getChildFile ("list.json").loadFileAsString(), key);
    // Refusal::none means the signature verified and the contents were accepted. Otherwise the
    // reader's message is shown.
    ASSERT_EQ (opened.refusal, orvane::update::Refusal::none) << opened.message;

    const auto& product = opened.manifest.products.at ("DiDed");
    const auto platform = stem.fromFirstOccurrenceOf ("-" + version + "-", false, false);
    const auto& installer = product.platforms.at (platform);
    EXPECT_EQ (product.version.toString(), version);
    EXPECT_EQ (product.notes, "Quieter knees.");
    // Size and hash are those of the whole archive file. The C library version from BUILD-INFO is
    // listed as the minimum OS.
    EXPECT_EQ (installer.size, (juce::int64) whole.getSize());
    EXPECT_EQ (installer.sha256, juce::SHA256 (whole).toHexString());
    EXPECT_EQ (installer.minOs, "2.35");
    // The download address is built from the update host, the product, the version and the archive
    // name. That host is the only one allowed.
    EXPECT_EQ (installer.url, "https://" + juce::String (ZQ_UPDATE_HOST) + "/releases/DiDed/" + version + "/" + name);
    EXPECT_EQ (opened.manifest.allowedHosts, juce::StringArray (ZQ_UPDATE_HOST));
}
