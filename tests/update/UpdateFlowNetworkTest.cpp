// The update flow end to end: the real editor and its update card against a real HTTPS server that answers as the
// maker's download server. Each test runs in a copy of this binary inside its own user, network and mount
// namespaces, where the server's host name means 127.0.0.1, the server listens on port 443 and a throwaway
// certificate authority is the only trusted one. Lists are signed here with a throwaway key.

#include "client/hw/editor/HwEditor.h"
#include "support/ProcessorFixture.h"
#include "update/DownloadFiles.h"
#include "update/Manifest.h"
#include "update/Platform.h"
#include "update/UpdateCard.h"
#include "update/UpdateChecker.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using orvane::update::UpdateChecker;

namespace
{
// Set only for the isolated child. Its presence tells a test that it runs inside the namespaces,
// and its value names the folder that holds the certificates, hosts file, web root and downloads.
constexpr const char* kFolderVariable = "ZQ_TEST_UPDATE_FOLDER";
// The download server's host name from the build. The hosts file made below maps it to 127.0.0.1.
const juce::String kHost = ZQ_UPDATE_HOST;

// True only if the command starts, exits within 30 s and returns 0. Its stderr is captured, not
// shown.
bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, juce::ChildProcess::wantStdErr) && process.waitForProcessToFinish (30000) &&
           process.getExitCode() == 0;
}

struct Outcome
{
    int exitCode = -1;
    juce::String output;
};

// Collects stdout and stderr before waiting. A start failure or a timeout gives exit code -1, so
// the caller can print the output it got.
Outcome runTool (const juce::StringArray& command, int timeoutMs = 30000)
{
    juce::ChildProcess process;

    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {-1, "could not start " + command[0]};

    const auto output = process.readAllProcessOutput();
    return {process.waitForProcessToFinish (timeoutMs) ? static_cast<int> (process.getExitCode()) : -1, output};
}

/** Every file and folder below root with its size and SHA-256, as relative paths. */
juce::StringArray contentsOf (const juce::File& root)
{
    juce::StringArray lines;

    // Each line is the relative path followed by "/" for a folder, or by the size and SHA-256 for
    // a file. Sorting removes any dependence on directory order, so two snapshots of the same tree
    // compare equal.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto f = entry.getFile();
        lines.add (f.getRelativePathFrom (root) +
                   (f.isDirectory() ? juce::String ("/") : " " + juce::String (f.getSize()) + " " + juce::SHA256 (f).toHexString()));
    }

    lines.sort (false);
    return lines;
}

//==============================================================================
/** The throwaway signing key: a fixed seed, so the test build alone knows it. */
struct TestKey
{
    // Derives the keypair from a fixed seed. The seed written to a key file with seedBase64
    // therefore yields the same public key that the checker is told to trust.
    TestKey()
    {
        for (size_t i = 0; i < sizeof (seed); ++i)
            seed[i] = static_cast<std::uint8_t> (0xa5 ^ (i * 7));

        // If libsodium cannot start, the constructor returns without making a keypair, and nothing
        // signed here will verify.
        if (sodium_init() < 0)
            return;
        crypto_sign_seed_keypair (publicKey.data(), secretKey, seed);
    }

    /** The key as the maker's key file holds it. */
    juce::String seedBase64() const { return juce::Base64::toBase64 (seed, sizeof (seed)); }

    // Signs the format line, a newline and the payload, then writes the envelope with JUCE's JSON
    // writer, giving the same three fields a server would serve.
    juce::String sign (const juce::String& payload) const
    {
        juce::MemoryOutputStream message;
        message << orvane::update::kManifestFormat << "\n" << payload;
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, static_cast<const unsigned char*> (message.getData()),
                              message.getDataSize(), secretKey);

        auto* envelope = new juce::DynamicObject();
        envelope->setProperty ("format", orvane::update::kManifestFormat);
        envelope->setProperty ("payload", juce::Base64::toBase64 (payload.toRawUTF8(), payload.getNumBytesAsUTF8()));
        envelope->setProperty ("signature", juce::Base64::toBase64 (signature, sizeof (signature)));
        return juce::JSON::toString (juce::var (envelope));
    }

    /** The envelope of payload with a signature made for another payload. */
    juce::String signedForAnother (const juce::String& payload, const juce::String& signedPayload) const
    {
        auto envelope = juce::JSON::parse (sign (signedPayload));
        envelope.getDynamicObject()->setProperty (
            "payload", juce::Base64::toBase64 (payload.toRawUTF8(), payload.getNumBytesAsUTF8()));
        return juce::JSON::toString (envelope);
    }

    std::uint8_t seed[crypto_sign_SEEDBYTES] = {};
    orvane::update::PublicKey publicKey{};
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES] = {};
};

// The bytes cycle through 0 to 250. A test lists the digest of this pattern for a size and expects
// the downloaded file to hash to it.
juce::MemoryBlock pattern (int size)
{
    juce::MemoryBlock bytes (static_cast<size_t> (size));

    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char> (i % 251);

    return bytes;
}

juce::String sha256OfPattern (int size)
{
    return juce::SHA256 (pattern (size)).toHexString();
}

/** One installer entry: where it is served, what the list says of it. */
struct Listed
{
    juce::String path;
    juce::int64 size = 0;
    juce::String sha256;
    juce::String minOs;
};

Listed servedPattern (const juce::String& pathPrefix, int size)
{
    // The path is the prefix plus the size. For example, ("/bytes/", 5000) gives "/bytes/5000"
    // with size 5000, the digest of 5000 pattern bytes, and no min_os.
    return {pathPrefix + juce::String (size), size, sha256OfPattern (size), {}};
}

/** A payload naming the editor's product at version with one installer under platformKey. */
juce::String payloadFor (const juce::String& productKey, const juce::String& version, const juce::String& platformKey,
                         const Listed& installer, const juce::String& notes = "Quieter knees.\nA new meter.")
{
    // Builds the payload from the inside out: installer entry, platforms map, product, products
    // map, then the top-level list with schema 1. The only allowed host is the server's, so every
    // installer URL made here is on an allowed host.
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("url", "https://" + kHost + installer.path);
    entry->setProperty ("size", installer.size);
    entry->setProperty ("sha256", installer.sha256);
    entry->setProperty ("min_os", installer.minOs);

    auto* platforms = new juce::DynamicObject();
    platforms->setProperty (platformKey, juce::var (entry));

    auto* product = new juce::DynamicObject();
    product->setProperty ("name", "ZQ-T42 VCA Comp");
    product->setProperty ("version", version);
    product->setProperty ("notes", notes);
    product->setProperty ("page", "https://orvane.audio/zq-t42");
    product->setProperty ("platforms", juce::var (platforms));

    auto* products = new juce::DynamicObject();
    products->setProperty (productKey, juce::var (product));

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("schema", 1);
    payload->setProperty ("issued", "2026-12-13");
    // The list allows only the server host that the hosts file points at 127.0.0.1.
    payload->setProperty ("allowed_hosts", juce::Array<juce::var>{juce::var (kHost)});
    payload->setProperty ("products", juce::var (products));
    return juce::JSON::toString (juce::var (payload), true);
}

//==============================================================================
/** Outside the namespaces: the certificates, the hosts file and the copy of this binary that runs the test. */
void runInPrivateNetwork (int timeoutMs = 120000)
{
    // Works in a throwaway folder that the isolated child later finds through kFolderVariable.
    const juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    // Adds a fresh P-256 key with no passphrase, so both certificate requests run without
    // prompting.
    const auto withNewKey = [] (juce::StringArray command)
    {
        command.addArray ({"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"});
        return command;
    };

    // A self-signed CA valid for two days. Inside the namespaces it becomes the only trusted
    // authority.
    ASSERT_TRUE (run (withNewKey ({"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=Orvane Update Test CA",
                                   "-keyout", path ("ca.key"), "-out", path ("ca.pem")})));
    // The server request carries the host name both as its subject and as a subjectAltName entry,
    // since TLS clients match the host against subjectAltName.
    ASSERT_TRUE (run (withNewKey ({"openssl", "req", "-subj", "/CN=" + kHost, "-addext", "subjectAltName=DNS:" + kHost,
                                   "-keyout", path ("server.key"), "-out", path ("server.csr")})));
    // The CA signs the server certificate. -copy_extensions copy carries the subjectAltName over
    // from the request.
    ASSERT_TRUE (
        run ({"openssl", "x509", "-req", "-days", "2", "-in", path ("server.csr"), "-CA", path ("ca.pem"), "-CAkey",
              path ("ca.key"), "-CAcreateserial", "-copy_extensions", "copy", "-out", path ("server.pem")}));
    ASSERT_TRUE (
        folder.getChildFile ("hosts").replaceWithText ("127.0.0.1 localhost " + kHost + "\n", false, false, "\n"));

    // The child reruns only this test, selected with --gtest_filter by its suite.name.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const auto testName = juce::String (info->test_suite_name()) + "." + info->name();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    ::setenv (kFolderVariable, folder.getFullPathName().toRawUTF8(), 1);
    // The variable is set only around the start, so the child inherits it while this process keeps
    // taking the outside path.
    juce::ChildProcess isolated;
    // unshare makes new user, network and mount namespaces and maps the caller to root. Inside, sh
    // brings up loopback, bind-mounts the hosts file over /etc/hosts and the CA over the system
    // certificate bundle, drops its two file arguments with shift 2 and then execs this binary.
    // Being root in the user namespace is what permits the mounts and listening on port 443.
    const auto started = isolated.start ({"unshare", "--user", "--map-root-user", "--net", "--mount", "sh", "-c",
                                          "ip link set lo up && mount --bind \"$1\" /etc/hosts && "
                                          "mount --bind \"$2\" /etc/ssl/certs/ca-certificates.crt && shift 2 && "
                                          "exec \"$@\"",
                                          "sh", path ("hosts"), path ("ca.pem"), self, "--gtest_filter=" + testName});
    ::unsetenv (kFolderVariable);

    ASSERT_TRUE (started);
    // The output is read before waiting, so the child's whole log can be attached to any failure
    // below.
    const auto output = isolated.readAllProcessOutput();
    ASSERT_TRUE (isolated.waitForProcessToFinish (timeoutMs)) << output;
    EXPECT_EQ (isolated.getExitCode(), 0u) << output;
    // Exit code 0 alone would also come from a filter that matched nothing. This line proves that
    // exactly one test ran and passed.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
}

bool isInPrivateNetwork()
{
    return std::getenv (kFolderVariable) != nullptr;
}

//==============================================================================
/** Inside the namespaces: the server on port 443, a stand-in file manager, and the editor whose checker trusts the
    throwaway key and downloads into a folder of the test. */
class Flow
{
public:
    /** installedVersion: the version the editor's installation has; this build's own when empty. */
    explicit Flow (const juce::String& installedVersion = {})
        : processor (makeProcessorAt (installedVersion))
    {
        www.createDirectory();
        temporary.createDirectory();
        bin.createDirectory();

        // The stand-ins for the desktop's file manager write down what they were asked to show or open; the one
        // that would select the file fails, as it does without a file manager that speaks FileManager1, so the
        // folder opens.
        const auto opener = bin.getChildFile ("xdg-open");
        opener.replaceWithText (
            "#!/bin/sh\nprintf '%s' \"$*\" > \"$0.tmp\" && mv \"$0.tmp\" \"$(dirname \"$0\")/opened\"\n", false, false,
            "\n");
        opener.setExecutePermission (true);
        const auto selector = bin.getChildFile ("dbus-send");
        selector.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/shown\"\nexit 1\n", false, false,
                                  "\n");
        selector.setExecutePermission (true);
        ::setenv ("PATH", (bin.getFullPathName() + ":" + juce::String (std::getenv ("PATH"))).toRawUTF8(), 1);

        serverStarted =
            server.start ({"python3", juce::String (ZQ_SOURCE_DIR) + "/tests/update/loopback_https_server.py",
                           folder.getChildFile ("server.pem").getFullPathName(),
                           folder.getChildFile ("server.key").getFullPathName(), "443", www.getFullPathName()},
                          juce::ChildProcess::wantStdOut);
        juce::String line;
        char c = 0;

        // Reads stdout one byte at a time up to the first newline, which blocks until the server
        // reports its port. The server counts as started only if that line reads 443.
        while (serverStarted && server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;

        serverStarted = serverStarted && line.getIntValue() == 443;

        // The editor is made after the server is up. Its checker is then pointed at the test key
        // and the test downloads folder before any check runs, and opened pages are collected in
        // pagesOpened instead of being handed to a browser.
        editor = std::make_unique<orvane::hw::Editor> (*processor);
        updates().useForTesting (key.publicKey, temporary);
        editor->onOpenExternally = [this] (const juce::String& url) { pagesOpened.add (url); };
    }

    // The editor goes first, so its checker stops any job before the server that job may be
    // talking to is killed.
    ~Flow()
    {
        editor.reset();
        server.kill();
    }

    UpdateChecker& updates() { return editor->getUpdates(); }
    orvane::update::UpdateCard& card() { return *updates().getCard(); }
    juce::String productKey() const { return processor->getSpec().product.id; }

    void publish (const juce::String& payload)
    {
        // Replaces the served list with a freshly signed envelope. The next check fetches it.
        www.getChildFile ("manifest.json").replaceWithText (key.sign (payload));
    }

    void publishUpdate (const Listed& installer, const juce::String& version = "1.2")
    {
        // Lists the editor's own product at the given version, with one installer for the platform
        // this build runs on.
        publish (payloadFor (productKey(), version, orvane::update::thisPlatformKey(), installer));
    }

    /** The menu's "Check for updates…", then the message loop until the check has an answer. */
    void check()
    {
        editor->getCommands().chooseMainItem (20007);
        // The state must already be checking when the menu command returns, before any message has
        // been dispatched.
        EXPECT_EQ (updates().getState(), UpdateChecker::checking);
        pumpUntil ([this] { return updates().getState() != UpdateChecker::checking; });
    }

    // Runs the message loop in 5 ms slices so that results posted from worker threads are
    // delivered. Returns false if done is still false once timeoutMs has passed.
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    void click (juce::TextButton& button)
    {
        // A hidden button is never clicked, since a user could not click it. The short pump then
        // lets the click's effects on the message thread run.
        ASSERT_TRUE (button.isVisible()) << button.getButtonText();
        button.triggerClick();
        pump (20);
    }

    /** Everything inside the downloads folder, folders included. */
    juce::StringArray leftovers() const
    {
        // Paths are taken relative to temporary, so each starts with the updates folder's name. An
        // empty list means that no download, folder or hold file is left.
        juce::StringArray names;

        for (const auto& f :
             temporary.getChildFile ("Orvane Updates").findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (f.getRelativePathFrom (temporary));

        return names;
    }

    juce::String opened() const { return bin.getChildFile ("opened").loadFileAsString(); }
    juce::String shown() const { return bin.getChildFile ("shown").loadFileAsString(); }

    static std::unique_ptr<orvane::hw::Processor> makeProcessorAt (const juce::String& version)
    {
        // With no version given, this build's processor is used. With a version, the unit from
        // makeUnit gets that version, so the installation can be older than this build; the
        // packaging test uses "1.0".
        if (version.isEmpty())
            return zqtest::makeProcessor();

        auto unit = dided::makeUnit();
        unit.product.version = version;
        return std::make_unique<orvane::hw::Processor> (std::move (unit));
    }

    /** The editor with its card, kept as a picture when ZQ_UPDATE_CARD_PICTURES names a folder. */
    void picture (const juce::String& name)
    {
        if (const auto* where = std::getenv ("ZQ_UPDATE_CARD_PICTURES"))
        {
            juce::PNGImageFormat png;
            juce::FileOutputStream out (juce::File (where).getChildFile (name + ".png"));
            // Positioning at 0 and truncating overwrites an earlier picture of the same name
            // rather than appending to it.
            out.setPosition (0);
            out.truncate();
            png.writeImageToStream (editor->snapshot (1.0f), out);
        }
    }

    // Read once from the environment. Every test builds a Flow only after isInPrivateNetwork is
    // true, so the variable is always set here.
    const juce::File folder{std::getenv (kFolderVariable)};
    const juce::File www = folder.getChildFile ("www");
    const juce::File temporary = folder.getChildFile ("tmp");
    const juce::File bin = folder.getChildFile ("bin");
    TestKey key;
    juce::ChildProcess server;
    // Stays false unless the server started and reported port 443. Every test asserts it before
    // anything else.
    bool serverStarted = false;
    std::unique_ptr<orvane::hw::Processor> processor;
    std::unique_ptr<orvane::hw::Editor> editor;
    juce::StringArray pagesOpened;
};

juce::String title (Flow& flow)
{
    return flow.card().titleLabel.getText();
}

juce::String text (Flow& flow)
{
    return flow.card().textLabel.getText();
}

// Built from its UTF-8 bytes so the source stays ASCII. The titles and labels checked below end
// with this character.
const juce::String kEllipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
} // namespace

//==============================================================================
TEST (UpdateFlowNetworkTest, EachAnswerOfTheServerShowsItsCard)
{
    // In the outer process the test only sets up and starts its isolated copy. The assertions
    // below run when that copy reaches this line again.
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    const auto platform = orvane::update::thisPlatformKey();
    const auto system = orvane::update::platformName (platform);
    const auto installer = servedPattern ("/bytes/", 5000);
    // The same installer, but requiring system version 3.0, which this machine's version is
    // expected not to reach.
    auto needsNewer = installer;
    needsNewer.minOs = "3.0";

    // The installed version is this build's, which the expected titles show as 1.0.1. Version
    // 1.0.1 and version 1.0 are not newer, and an unknown product key finds nothing. A listing
    // only for another platform, or one needing a newer system, shows a message instead of an
    // offer. A tampered or non-list reply shows the reason the list was refused.
    const struct
    {
        const char* name;
        juce::String list;
        int state;
        juce::String title;
        juce::String text;
        const char* primary;
        const char* secondary;
    } cases[] = {
        {"up to date", flow.key.sign (payloadFor ("DiDed", "1.0.1", platform, installer)),
         UpdateChecker::showingUpToDate, "You're up to date (1.0.1)", "There is no newer version of ZQ-T42 VCA Comp.",
         "OK", ""},
        {"older listed", flow.key.sign (payloadFor ("DiDed", "1.0", platform, installer)),
         UpdateChecker::showingUpToDate, "You're up to date (1.0.1)", "There is no newer version of ZQ-T42 VCA Comp.",
         "OK", ""},
        {"unknown product", flow.key.sign (payloadFor ("SomethingElse", "9.0", platform, installer)),
         UpdateChecker::showingUpToDate, "You're up to date (1.0.1)", "There is no newer version of this plug-in.",
         "OK", ""},
        {"no installer here", flow.key.sign (payloadFor ("DiDed", "1.2", "mac-universal", installer)),
         UpdateChecker::showingMessage, "Version 1.2 is available",
         "There is no installer for " + system + " in this update yet. Please get it from the download page.",
         "Open download page", "Close"},
        // On Linux the system's version is its C library's (2.x), which a kernel release (5.x, 6.x) would pass.
        {"needs a newer system", flow.key.sign (payloadFor ("DiDed", "1.2", platform, needsNewer)),
         UpdateChecker::showingMessage, "Version 1.2 needs a newer Linux system",
         "It needs the GNU C library (glibc) 3.0 or later, and this computer has " +
             orvane::update::thisOsVersion()->toString() + ". The version you have keeps working.",
         "Open download page", "Close"},
        {"tampered list",
         flow.key.signedForAnother (payloadFor ("DiDed", "9.9", platform, installer),
                                    payloadFor ("DiDed", "1.2", platform, installer)),
         UpdateChecker::showingMessage, "Couldn't check for updates",
         "The update information could not be verified (the update list's signature does not verify), so nothing "
         "was downloaded. Please get the latest version from the download page.",
         "Open download page", "Close"},
        {"not a list", "<html>maintenance</html>", UpdateChecker::showingMessage, "Couldn't check for updates",
         "The update information could not be verified (not a Orvane update manifest), so nothing was downloaded. "
         "Please get the latest version from the download page.",
         "Open download page", "Close"},
    };

    // Each case serves its list, runs a check, compares the card and then dismisses it with the
    // primary button. No case may leave anything in the downloads folder.
    for (const auto& c : cases)
    {
        flow.www.getChildFile ("manifest.json").replaceWithText (c.list);
        flow.check();

        EXPECT_EQ (flow.updates().getState(), c.state) << c.name;
        EXPECT_EQ (title (flow), c.title) << c.name;
        EXPECT_EQ (text (flow), c.text) << c.name;
        EXPECT_EQ (flow.card().primaryButton.getButtonText(), c.primary) << c.name;
        // The secondary button is visible only in the cases that name one.
        EXPECT_EQ (flow.card().secondaryButton.isVisible(), juce::String (c.secondary).isNotEmpty()) << c.name;
        // The card always covers the whole editor.
        EXPECT_EQ (flow.card().getBounds(), flow.editor->getLocalBounds()) << c.name;
        flow.picture (juce::String (c.name).replaceCharacter (' ', '-'));

        // The primary button is OK in the up-to-date cases and "Open download page" in the others,
        // which gives the four page openings checked below.
        flow.click (flow.card().primaryButton);
        EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden) << c.name;
        EXPECT_FALSE (flow.card().isVisible()) << c.name;
        EXPECT_TRUE (flow.leftovers().isEmpty()) << c.name << ": " << flow.leftovers().joinIntoString (" ");
    }

    // The two cases with a known release, no installer and newer system, open the product's page.
    // The two failed checks have no product page, so they open the site instead.
    EXPECT_EQ (flow.pagesOpened, juce::StringArray ({"https://orvane.audio/zq-t42", "https://orvane.audio/zq-t42",
                                                     "https://orvane.audio", "https://orvane.audio"}));

    // The server gone: the card says so and nothing is left running.
    flow.server.kill();
    // Waits for the server to exit, so the next check finds nothing listening and fails for want
    // of an answer.
    flow.server.waitForProcessToFinish (5000);
    flow.check();
    EXPECT_EQ (title (flow), "Couldn't check for updates");
    EXPECT_EQ (text (flow), "No answer from the update server. Check your internet connection and try again, or get "
                            "the latest version from the download page.");
    // After the failure, no job may be both present and busy.
    EXPECT_FALSE (flow.updates().hasJob() && flow.updates().isBusy());
}

TEST (UpdateFlowNetworkTest, OffersDownloadsVerifiesAndHandsOverTheFolder)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    // The /slow/ path is used so that the download passes through several progress updates; at
    // least four are expected below.
    const auto installer = servedPattern ("/slow/", 1500000);
    flow.publishUpdate (installer);

    flow.check();
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering);
    EXPECT_EQ (title (flow), "Version 1.2 is available");
    EXPECT_EQ (text (flow), "You have 1.0.1. What's new:");
    EXPECT_TRUE (flow.card().notesEditor.isVisible());
    EXPECT_EQ (flow.card().notesEditor.getText(), "Quieter knees.\nA new meter.");
    // On Linux the downloaded file is not run, so the button says Download rather than offering to
    // install.
    EXPECT_EQ (flow.card().primaryButton.getButtonText(), "Download") << "Linux has no installer to run";
    EXPECT_EQ (flow.card().secondaryButton.getButtonText(), "Later");
    flow.picture ("offering");

    // The card follows the editor's size: it covers the editor, and its panel stays centred and narrow.
    for (const auto& size : {juce::Point<int> (1600, 1000), juce::Point<int> (700, 462), juce::Point<int> (1200, 791)})
    {
        // Width 492 is the panel's limit, and the card keeps 32 pixels of margin: 1600, 700 and
        // 1200 all give a width of min(width, 492) − 32 = 460. At 700×462 the height limit of 462
        // − 32 = 430 is also tested.
        flow.editor->setSize (size.x, size.y);
        const auto& card = flow.card();
        EXPECT_EQ (card.getBounds(), flow.editor->getLocalBounds());
        EXPECT_EQ (card.cardArea.getWidth(), juce::jmin (size.x, 492) - 32);
        EXPECT_LE (std::abs (card.cardArea.getCentreX() - size.x / 2), 1);
        EXPECT_LE (std::abs (card.cardArea.getCentreY() - size.y / 2), 1);
        EXPECT_LE (card.cardArea.getHeight(), size.y - 32);
        EXPECT_TRUE (card.cardArea.contains (card.primaryButton.getBounds()));
    }

    // Escape in the offer is "Later"; a new check offers again.
    EXPECT_TRUE (flow.card().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
    flow.check();
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering);

    // Starts the download. A second menu check during it must not start a new job, which the
    // unchanged job counter shows.
    flow.click (flow.card().primaryButton);
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::downloading);
    const auto runningJob = flow.updates().getJobCounter();
    flow.editor->getCommands().chooseMainItem (20007);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::downloading) << "a check during a download only shows it";
    EXPECT_EQ (flow.updates().getJobCounter(), runningJob);
    EXPECT_EQ (title (flow), "Downloading ZQ-T42 VCA Comp 1.2" + kEllipsis);
    EXPECT_TRUE (flow.card().progressBar.isVisible());
    EXPECT_FALSE (flow.card().primaryButton.isVisible());
    EXPECT_EQ (flow.card().secondaryButton.getButtonText(), "Cancel");

    // Progress arrives in steps while the file streams in, and the label follows it.
    juce::Array<juce::int64> seen;
    bool pictured = false;
    // Records each distinct byte count seen while downloading. Past 30% it takes one picture,
    // checks that the label ends with the total (1500000 bytes shown as 1.5 MB), and checks that
    // the bar equals the checker's fraction.
    flow.pumpUntil (
        [&]
        {
            if (flow.updates().getState() == UpdateChecker::downloading)
            {
                seen.addIfNotAlreadyThere (flow.updates().getBytesReceived());

                if (!pictured && flow.updates().getProgressFraction() > 0.3)
                {
                    flow.picture ("downloading");
                    pictured = true;
                    EXPECT_TRUE (flow.card().progressLabel.getText().endsWith (" of 1.5 MB"))
                        << flow.card().progressLabel.getText();
                    EXPECT_DOUBLE_EQ (flow.card().progressBar.progress, flow.updates().getProgressFraction());
                }
            }

            return flow.updates().getState() != UpdateChecker::downloading;
        });
    EXPECT_GE (seen.size(), 4) << "progress shows while the download runs";

    // Verification can finish between two pumps, so its card is checked only if the loop caught
    // it. A negative progress value is expected there, which JUCE's progress bar draws as ongoing
    // work with no known fraction.
    if (flow.updates().getState() == UpdateChecker::verifying)
    {
        EXPECT_EQ (flow.card().progressLabel.getText(), "Checking size and checksum" + kEllipsis);
        EXPECT_LT (flow.card().progressBar.progress, 0.0);
        flow.picture ("verifying");
        flow.pumpUntil ([&] { return flow.updates().getState() != UpdateChecker::verifying; });
    }

    ASSERT_EQ (flow.updates().getState(), UpdateChecker::readyToInstall);
    EXPECT_EQ (title (flow), "Downloaded and verified");
    EXPECT_EQ (text (flow), "To finish, quit your DAW, unpack the download and run install.sh in the folder it makes "
                            "(or install the .deb from the download page instead).");
    EXPECT_EQ (flow.card().primaryButton.getButtonText(), "Show the download");
    flow.picture ("ready");

    // The file is the listed one, under its own name in a fresh private folder.
    const juce::File file (flow.updates().getDownloadedFile());
    // The name is the product key, version and platform key with .tar.gz, inside a
    // product-prefixed folder placed in the updates folder below temporary.
    EXPECT_EQ (file.getFileName(), "DiDed-1.2-" + orvane::update::thisPlatformKey() + ".tar.gz");
    EXPECT_TRUE (file.getParentDirectory().getFileName().startsWith ("DiDed-"));
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), flow.temporary.getChildFile ("Orvane Updates"));
    EXPECT_EQ (orvane::update::sha256Of (file), installer.sha256);
    // Three entries: the download folder, the installer inside it, and the hold file that keeps
    // other instances' cleanup away from the folder.
    EXPECT_EQ (flow.leftovers().size(), 3) << "its folder, the file and the folder's hold: "
                                           << flow.leftovers().joinIntoString (" ");

    // Asking to show the download first verifies the file again. Escape is ignored for as long as
    // that lasts.
    flow.updates().primaryClicked();
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::verifying);
    EXPECT_TRUE (flow.card().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::verifying) << "Escape does nothing while verifying";
    flow.pumpUntil ([&] { return flow.updates().getState() != UpdateChecker::verifying; });
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::installerOpen);
    EXPECT_EQ (title (flow), "The download is shown");
    EXPECT_EQ (text (flow), "Quit your DAW, unpack DiDed-1.2-" + orvane::update::thisPlatformKey() +
                                ".tar.gz and run install.sh in the folder it makes. ZQ-T42 VCA Comp 1.2 is ready the "
                                "next time you open your DAW.");
    flow.picture ("installer-open");
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.opened().isNotEmpty(); }, 5000))
        << orvane::update::installerCommand (file).joinIntoString (" ");
    EXPECT_EQ (flow.opened(), file.getParentDirectory().getFullPathName()) << "the folder, never the file itself";
    EXPECT_TRUE (flow.shown().contains ("org.freedesktop.FileManager1.ShowItems\narray:string:" +
                                        orvane::update::fileUri (file) + "\n"))
        << "selected where the file manager can: " << flow.shown();
    flow.click (flow.card().primaryButton);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);

    // A file changed after it was verified is deleted, not handed over; a new download clears the old folder.
    flow.bin.getChildFile ("opened").deleteFile();
    // The earlier record is deleted first, so any later opening would show up.
    flow.check();
    flow.click (flow.card().primaryButton);
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.updates().getState() == UpdateChecker::readyToInstall; }));
    // Starting a new download removed this instance's own earlier download.
    EXPECT_FALSE (file.exists()) << "the earlier download was cleaned up";
    const juce::File second (flow.updates().getDownloadedFile());
    ASSERT_TRUE (second.existsAsFile());
    {
        // Overwrites one byte at offset 10 in place. The size stays the same and only the digest
        // changes.
        juce::FileOutputStream out (second);
        out.setPosition (10);
        out.writeByte ('x');
    }
    // Showing the download verifies it again. The mismatch deletes the file and its folder and
    // opens nothing.
    flow.click (flow.card().primaryButton);
    flow.pumpUntil ([&] { return flow.updates().getState() != UpdateChecker::verifying; });
    EXPECT_EQ (title (flow), "The download could not be verified");
    EXPECT_TRUE (flow.updates().getDownloadedFile().isEmpty());
    EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
    // Gives any late opening 300 ms to appear before checking that none happened.
    flow.pump (300);
    EXPECT_TRUE (flow.opened().isEmpty());
}

TEST (UpdateFlowNetworkTest, AFailedDownloadSaysWhyAndLeavesNothing)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    // Both messages take the checker's reason inside the brackets. Every failure offers the
    // download page.
    const auto didNotFinish = [] (const juce::String& error)
    {
        return "The update could not be downloaded (" + error +
               "). Nothing was installed. Try again, or get the installer from the download page.";
    };
    const auto notVerified = juce::String ("It did not match the signed update information, so it was deleted and "
                                           "not opened. Try again, or get the installer from the download page.");

    // In the short case the server ends 1000 bytes before the listed 5000000. In the long case it
    // serves 70000 bytes for a listed 60000. In the wrong-hash case the size is right but the
    // digest belongs to 5001 bytes. In the wrong-size case 5001 bytes are listed and 5000 served,
    // which is reported as stopping part way. A redirect or a missing file is reported by its
    // status code, so a redirect is not followed.
    const struct
    {
        const char* name;
        Listed installer;
        juce::String title;
        juce::String text;
    } cases[] = {
        {"short",
         {"/short/5000000", 5000000, sha256OfPattern (5000000), {}},
         "The download didn't finish",
         didNotFinish ("the download stopped part way (4999000 of 5000000 bytes)")},
        {"long",
         {"/bytes/70000", 60000, sha256OfPattern (60000), {}},
         "The download didn't finish",
         didNotFinish ("the download is larger than the update list says")},
        {"wrong hash",
         {"/bytes/5000", 5000, sha256OfPattern (5001), {}},
         "The download could not be verified",
         notVerified},
        {"wrong size",
         {"/bytes/5000", 5001, sha256OfPattern (5000), {}},
         "The download didn't finish",
         didNotFinish ("the download stopped part way (5000 of 5001 bytes)")},
        {"redirect",
         {"/moved", 5, sha256OfPattern (5), {}},
         "The download didn't finish",
         didNotFinish ("the update server answered 301")},
        {"missing",
         {"/missing", 5, sha256OfPattern (5), {}},
         "The download didn't finish",
         didNotFinish ("the update server answered 404")},
        // Stops answering after the first bytes: the download gives up after 20 s with almost nothing.
        {"stalled",
         {"/stall-body", 1000000, sha256OfPattern (1000000), {}},
         "The download didn't finish",
         didNotFinish ("the server sent almost nothing for 20 seconds")},
    };

    for (const auto& c : cases)
    {
        flow.publishUpdate (c.installer);
        flow.check();
        ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering) << c.name << ": " << text (flow);
        flow.click (flow.card().primaryButton);
        // Waits up to 60 s, since the stalled case needs its 20 s stall limit to run out.
        ASSERT_TRUE (flow.pumpUntil ([&] { return !flow.updates().isBusy(); }, 60000)) << c.name;

        EXPECT_EQ (flow.updates().getState(), UpdateChecker::showingMessage) << c.name;
        EXPECT_EQ (title (flow), c.title) << c.name;
        EXPECT_EQ (text (flow), c.text) << c.name;
        EXPECT_EQ (flow.card().primaryButton.getButtonText(), "Open download page") << c.name;
        // Whatever the failure, the partial file and its folder are gone.
        EXPECT_TRUE (flow.leftovers().isEmpty()) << c.name << ": " << flow.leftovers().joinIntoString (" ");

        if (c.name == juce::String ("short"))
            flow.picture ("download-failed");

        // The secondary button closes the card. The primary one would open the download page.
        flow.click (flow.card().secondaryButton);
        EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden) << c.name;
    }
}

TEST (UpdateFlowNetworkTest, CancellingLeavesNothingAndDropsLateResults)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    // While a file named stall exists in the web root, the server holds the list back.
    const auto stall = flow.www.getChildFile ("stall");

    // Cancel while the server holds the list back.
    flow.publishUpdate (servedPattern ("/slow/", 2000000));
    stall.create();
    flow.editor->getCommands().chooseMainItem (20007);
    flow.pump (300);
    // 300 ms of pumping gives no answer while the list is held back, so the card is still
    // checking.
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::checking);
    EXPECT_EQ (title (flow), "Checking for updates" + kEllipsis);
    flow.picture ("checking");
    flow.editor->getCommands().chooseMainItem (20007);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::checking) << "a second check only shows the card again";
    // Cancelling must return within 2 s, even though the request is still waiting on the server.
    auto start = std::chrono::steady_clock::now();
    flow.click (flow.card().secondaryButton);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
    // Releasing the held answer after the cancel must not bring the card back.
    stall.deleteFile();
    flow.pump (300);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);

    // A check whose answer is already queued when the card is closed: the answer is dropped.
    flow.editor->getCommands().chooseMainItem (20007);
    // 1.5 s without pumping lets the check's answer arrive and wait in the queue. closeCard must
    // make the queued answer do nothing once the queue runs.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    flow.updates().closeCard();
    flow.pump (300);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
    EXPECT_FALSE (flow.card().isVisible());

    // Cancel mid-download, by the button and by Escape.
    for (const auto byEscape : {false, true})
    {
        // Each round checks and starts a download, waits for the first bytes, then cancels by the
        // button or by Escape.
        flow.check();
        ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering);
        flow.click (flow.card().primaryButton);
        ASSERT_TRUE (flow.pumpUntil ([&] { return flow.updates().getBytesReceived() > 0; }));
        // A partial download exists on disk before the cancel.
        EXPECT_FALSE (flow.leftovers().isEmpty());
        start = std::chrono::steady_clock::now();

        if (byEscape)
            EXPECT_TRUE (flow.card().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            flow.click (flow.card().secondaryButton);

        // Cancelling must return within 2 s, and the card must stay hidden after more messages are
        // pumped.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
        EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
        flow.pump (300);
        EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
        // The cancel deletes the partial file and its folder.
        EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
    }

    // A download that finished, verified and posted its result just as it was cancelled: dropped and deleted.
    flow.publishUpdate (servedPattern ("/bytes/", 5000));
    flow.check();
    flow.click (flow.card().primaryButton);
    // 1.5 s without pumping lets the 5000-byte download finish and verify in the background, with
    // its result queued. The checker still reports busy because that result has not been handled.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    EXPECT_TRUE (flow.updates().isBusy());
    flow.updates().closeCard();
    flow.pump (300);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
    // The queued result is dropped: no file is reported, and the verified file is deleted.
    EXPECT_TRUE (flow.updates().getDownloadedFile().isEmpty());
    EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
}

TEST (UpdateFlowNetworkTest, ClosingTheEditorMidDownloadStopsTheJob)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    flow.publishUpdate (servedPattern ("/slow/", 3000000));
    flow.check();
    flow.click (flow.card().primaryButton);
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.updates().getBytesReceived() > 0; }));

    // Results still on their way when the editor goes must find nothing to run on.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    // Destroying the editor destroys its checker, which must stop the running download.
    const auto start = std::chrono::steady_clock::now();
    flow.editor.reset();
    // Destruction must not block: it has a hard limit of 8 s and is expected to finish within 2 s.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (8000));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2)) << "the cancel is prompt";
    // Pumping after destruction delivers any queued results. They must find no checker to run on,
    // and the job's files must be gone.
    flow.pump (500);
    EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
}

TEST (UpdateFlowNetworkTest, ATricklingListAndAStalledDownloadEachSayWhy)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    // Sets both of the checker's limits to 2000 ms, which the messages below report as 2 seconds.
    flow.updates().setLimitsForTesting (2000, 2000);
    const auto trickle = flow.www.getChildFile ("trickle");

    // The list arrives a byte at a time: the check gives up at its deadline, whatever still trickles in.
    flow.publishUpdate (servedPattern ("/bytes/", 5000));
    ASSERT_TRUE (trickle.create());
    const auto start = std::chrono::steady_clock::now();
    flow.check();
    // The limit applies to the whole list, not to silence, so a list arriving a byte at a time
    // still fails within 5 s.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
    EXPECT_EQ (title (flow), "Couldn't check for updates");
    EXPECT_EQ (text (flow), "The update server is answering too slowly (the update list did not arrive within 2 "
                            "seconds). Try again later, or get the latest version from the download page.");
    ASSERT_TRUE (trickle.deleteFile());
    flow.click (flow.card().secondaryButton);

    // The download trickles ten bytes a second: stalled, in its own words, and nothing is left.
    flow.publishUpdate ({"/trickle/100000", 100000, sha256OfPattern (100000), {}});
    // At ten bytes a second, 100000 bytes would take 10000 s, close to three hours, so only the
    // stall limit can end this download.
    flow.check();
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering) << text (flow);
    flow.click (flow.card().primaryButton);
    // With the stall limit at 2 s, the job must end well within 20 s.
    ASSERT_TRUE (flow.pumpUntil ([&] { return !flow.updates().isBusy(); }, 20000));
    EXPECT_EQ (title (flow), "The download didn't finish");
    EXPECT_EQ (text (flow), "The update could not be downloaded (the server sent almost nothing for 2 seconds). "
                            "Nothing was installed. Try again, or get the installer from the download page.");
    EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
}

TEST (UpdateFlowNetworkTest, ClosingTheEditorWhileALargeDownloadIsCheckedReturnsAtOnce)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    // 200 MB makes one hashing pass long enough to measure against the time closing takes.
    constexpr int size = 200 * 1000 * 1000;
    flow.publishUpdate ({"/bytes/" + juce::String (size), size, sha256OfPattern (size), {}});
    flow.check();
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering) << text (flow);
    flow.click (flow.card().primaryButton);
    // Allows up to 120 s for 200 MB to download before verification starts.
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.updates().getState() == UpdateChecker::verifying; }, 120000))
        << text (flow);

    // What one full pass over the file takes here, to compare with.
    const auto file = flow.temporary.getChildFile ("Orvane Updates")
                          .findChildFiles (juce::File::findFiles, true, "*.tar.gz")
                          .getFirst();
    // Times one full hashing pass over the same file on this machine, as the standard to compare
    // with.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ (orvane::update::sha256Of (file).length(), 64);
    const auto fullPass = std::chrono::steady_clock::now() - start;

    // The checker's own pass is well under way by now.
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::verifying);
    start = std::chrono::steady_clock::now();
    flow.editor.reset();
    const auto closing = std::chrono::steady_clock::now() - start;
    // Closing must take less than a quarter of a full pass, which shows that the checker's hashing
    // is stopped and not awaited.
    EXPECT_LT (closing, fullPass / 4) << "closing waited for the checksum pass";
    EXPECT_LT (closing, std::chrono::seconds (8));
    flow.pump (300);
    EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
}

TEST (UpdateFlowNetworkTest, TwoInstancesNeverRemoveEachOthersDownloads)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    // A second editor in the same process. Its checker trusts the same key and shares the same
    // downloads folder.
    auto otherProcessor = zqtest::makeProcessor();
    auto otherEditor = std::make_unique<orvane::hw::Editor> (*otherProcessor);
    auto& other = otherEditor->getUpdates();
    other.useForTesting (flow.key.publicKey, flow.temporary);

    const auto download = [&flow] (UpdateChecker& checker)
    {
        // Checks, waits for the offer, then starts the download as the primary button would.
        checker.checkNow();
        EXPECT_TRUE (flow.pumpUntil ([&] { return checker.getState() == UpdateChecker::offering; }));
        checker.primaryClicked();
    };
    const auto ready = [&flow] (UpdateChecker& checker)
    { return flow.pumpUntil ([&] { return checker.getState() == UpdateChecker::readyToInstall; }, 60000); };

    // The first instance is still writing when the second cleans up before its own download.
    flow.publishUpdate (servedPattern ("/slow/", 3000000));
    // The first instance starts writing. The second's cleanup, which runs before its own download,
    // must leave the first's folder alone because that folder is held.
    download (flow.updates());
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.updates().getBytesReceived() > 0; }));
    download (other);
    ASSERT_TRUE (ready (other)) << other.getMessageText();
    ASSERT_TRUE (ready (flow.updates())) << flow.updates().getMessageText();
    const juce::File first (flow.updates().getDownloadedFile());
    const juce::File second (other.getDownloadedFile());
    // The two downloads live in different folders.
    EXPECT_NE (first.getParentDirectory(), second.getParentDirectory());

    // A verified download that waits for its user stays while the other instance downloads again.
    download (other);
    // The first instance's verified download is still held while its card waits, so the second's
    // new download leaves it. The second's own earlier download is removed.
    ASSERT_TRUE (ready (other)) << other.getMessageText();
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_FALSE (second.exists()) << "an instance's own earlier download goes";

    // Once its editor is closed, it is an earlier download like any other.
    flow.editor.reset();
    // With the first editor gone, its folder is no longer held, and the second instance's next
    // cleanup removes it.
    download (other);
    ASSERT_TRUE (ready (other)) << other.getMessageText();
    EXPECT_FALSE (first.exists());
    EXPECT_TRUE (juce::File (other.getDownloadedFile()).existsAsFile());
}

TEST (UpdateFlowNetworkTest, AReleaseFromPackagingIsListedFoundShownInstalledAndRemoved)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build's binaries need the sanitizer's runtime: packaging refuses them, as it should";
#endif
    if (!isInPrivateNetwork())
        return runInPrivateNetwork (300000);

    // This build, one version ahead of the installation that checks.
    Flow flow ("1.0");
    // The installation claims version 1.0, so the packaged build, listed at its own version,
    // counts as newer.
    ASSERT_TRUE (flow.serverStarted);
    const auto dist = flow.folder.getChildFile ("dist");
    // Runs the packaging script with the test build as input and dist as output, with the .deb and
    // symbol outputs turned off, allowing up to 240 s.
    const auto made = runTool ({"env", "ZQ_PACKAGE_BUILD=" + juce::String (ZQ_TEST_BINARY_DIR),
                                "ZQ_PACKAGE_OUT=" + dist.getFullPathName(), "ZQ_PACKAGE_DEB=0", "ZQ_PACKAGE_SYMBOLS=0",
                                "bash", juce::String (ZQ_SOURCE_DIR) + "/scripts/package.sh"},
                               240000);
    ASSERT_EQ (made.exitCode, 0) << made.output;
    // Test builds print JUCE's banner first.
    const auto name = juce::StringArray::fromLines (runTool ({ZQ_UPDATE_TOOL_PATH, "name"}).output.trim()).strings.getLast();
    // The version is the text between the first and second dash, so a name shaped like
    // key-1.2-platform.tar.gz gives 1.2.
    const auto version = name.fromFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("-", false, false);
    ASSERT_TRUE (dist.getChildFile (name).existsAsFile()) << name;

    // The maker's release step lists it; the archive goes where the list says.
    const auto published = flow.www.getChildFile ("releases/DiDed/" + version + "/" + name);
    // Publishes the archive under the product key and version in the web root.
    ASSERT_TRUE (published.getParentDirectory().createDirectory());
    ASSERT_TRUE (dist.getChildFile (name).copyFileTo (published));
    const auto keyFile = flow.folder.getChildFile ("maker.key");
    const auto notes = flow.folder.getChildFile ("notes.txt");
    // The key file holds the seed in Base64. The release step signs with it, and the checker
    // trusts the public key derived from the same seed.
    ASSERT_TRUE (keyFile.replaceWithText (flow.key.seedBase64() + "\n"));
    ASSERT_TRUE (notes.replaceWithText ("Made by packaging.\n"));
    // The release step lists the published archive with its notes and writes the signed list
    // straight to the path the server serves.
    const auto listed = runTool ({ZQ_UPDATE_TOOL_PATH, "release", "--key-for-testing", published.getFullPathName(),
                                  "--notes", notes.getFullPathName(), keyFile.getFullPathName(),
                                  flow.www.getChildFile ("manifest.json").getFullPathName()});
    ASSERT_EQ (listed.exitCode, 0) << listed.output;

    // Found, downloaded, verified and shown.
    flow.check();
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering) << text (flow);
    EXPECT_EQ (title (flow), "Version " + version + " is available");
    EXPECT_EQ (flow.card().notesEditor.getText(), "Made by packaging.");
    EXPECT_EQ (flow.card().primaryButton.getButtonText(), "Download");
    flow.click (flow.card().primaryButton);
    // Allows up to 120 s for the real archive to download and be verified.
    ASSERT_TRUE (flow.pumpUntil ([&] { return !flow.updates().isBusy(); }, 120000));
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::readyToInstall) << text (flow);
    EXPECT_EQ (flow.card().primaryButton.getButtonText(), "Show the download");
    const juce::File file (flow.updates().getDownloadedFile());
    EXPECT_EQ (file.getFileName(), name);
    flow.click (flow.card().primaryButton);
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.updates().getState() == UpdateChecker::installerOpen; }));
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.opened().isNotEmpty(); }, 5000));
    // As in the earlier flow, ShowItems is tried with the file's URI and the folder is opened.
    EXPECT_TRUE (flow.shown().contains ("array:string:" + orvane::update::fileUri (file))) << flow.shown();
    EXPECT_EQ (flow.opened(), file.getParentDirectory().getFullPathName());

    // Unpacked and installed as a user does, into a home that already holds things of its own.
    const auto home = flow.folder.getChildFile ("home");
    const auto unpacked = flow.folder.getChildFile ("unpacked");
    // Files of another plug-in and another desktop entry must be unchanged after both the install
    // and the uninstall.
    ASSERT_TRUE (home.getChildFile (".vst3/Other.vst3/Contents/x86_64-linux/Other.so").create());
    ASSERT_TRUE (home.getChildFile (".local/share/applications/other.desktop").create());
    ASSERT_TRUE (home.getChildFile (".local/share/applications/other.desktop").replaceWithText ("[Desktop Entry]\n"));
    ASSERT_TRUE (home.getChildFile (".profile").replaceWithText ("umask 022\n"));
    ASSERT_TRUE (unpacked.createDirectory());
    ASSERT_EQ (runTool ({"tar", "-xzf", file.getFullPathName(), "-C", unpacked.getFullPathName()}).exitCode, 0);
    // The snapshot of the home before installing, to compare with after the uninstall.
    const auto before = contentsOf (home);
    // The archive unpacks into a folder named like the archive without ".tar.gz".
    const auto installer = unpacked.getChildFile (name.upToLastOccurrenceOf (".tar.gz", false, false));
    // Runs a command with HOME set to the test home and XDG_DATA_HOME removed, so no such variable
    // from the environment can steer the scripts away from that home.
    const auto asUser = [&home] (const juce::StringArray& command)
    {
        juce::StringArray withHome{"env", "-u", "XDG_DATA_HOME", "HOME=" + home.getFullPathName()};
        withHome.addArray (command);
        return runTool (withHome);
    };

    // The script runs twice, so installing over an earlier install must also succeed.
    for (int round = 0; round < 2; ++round)
    {
        const auto installed = asUser ({"sh", installer.getChildFile ("install.sh").getFullPathName()});
        ASSERT_EQ (installed.exitCode, 0) << installed.output;
    }

    // The launcher must be installed and executable for the user.
    EXPECT_EQ (::access (home.getChildFile (".local/bin/zq-t42-vca-comp").getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_TRUE (home.getChildFile (".local/share/applications/audio.orvane.zq-t42-vca-comp.desktop")
                     .loadFileAsString()
                     .contains ("Exec=\"" + home.getFullPathName() + "/.local/bin/zq-t42-vca-comp\""));

    // The independent host loads what was installed, in both formats.
    const auto checked = runTool ({"env",
                                   "ZQ_HOST_CHECK_VST3=" + home.getFullPathName() + "/.vst3/ZQ-T42-VCA-Comp.vst3",
                                   "ZQ_HOST_CHECK_LV2=" + home.getFullPathName() + "/.lv2/ZQ-T42-VCA-Comp.lv2",
                                   ZQ_HOST_CHECK_PATH,
                                   "--gtest_filter=*LoadsWithItsNameParametersAndLatency*:*ProcessesLikeTheOfflineRenderer*"},
                                  120000);
    // The host check runs against both installed formats, and all four of its tests must pass.
    EXPECT_EQ (checked.exitCode, 0) << checked.output;
    EXPECT_TRUE (checked.output.contains ("[  PASSED  ] 4 tests.")) << checked.output;

    // Removed by its own list: the home is as it was.
    const auto removed =
        asUser ({"sh", home.getChildFile (".local/share/orvane/zq-t42-vca-comp/uninstall.sh").getFullPathName()});
    EXPECT_EQ (removed.exitCode, 0) << removed.output;
    // The sorted listing with sizes and digests must equal the one taken before installing, so the
    // uninstall removed exactly what the installs added and left the home's own files alone.
    EXPECT_EQ (contentsOf (home), before);
}
