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

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using orvane::update::UpdateChecker;

namespace
{
constexpr const char* kFolderVariable = "ZQ_TEST_UPDATE_FOLDER";
const juce::String kHost = ZQ_UPDATE_HOST;

bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, juce::ChildProcess::wantStdErr) && process.waitForProcessToFinish (30000) &&
           process.getExitCode() == 0;
}

//==============================================================================
/** The throwaway signing key: a fixed seed, so the test build alone knows it. */
struct TestKey
{
    TestKey()
    {
        std::uint8_t seed[crypto_sign_SEEDBYTES];

        for (size_t i = 0; i < sizeof (seed); ++i)
            seed[i] = static_cast<std::uint8_t> (0xa5 ^ (i * 7));

        if (sodium_init() < 0)
            return;
        crypto_sign_seed_keypair (publicKey.data(), secretKey, seed);
    }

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

    orvane::update::PublicKey publicKey{};
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES] = {};
};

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
    return {pathPrefix + juce::String (size), size, sha256OfPattern (size), {}};
}

/** A payload naming the editor's product at version with one installer under platformKey. */
juce::String payloadFor (const juce::String& productKey, const juce::String& version, const juce::String& platformKey,
                         const Listed& installer, const juce::String& notes = "Quieter knees.\nA new meter.")
{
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
    payload->setProperty ("allowed_hosts", juce::Array<juce::var>{juce::var (kHost)});
    payload->setProperty ("products", juce::var (products));
    return juce::JSON::toString (juce::var (payload), true);
}

//==============================================================================
/** Outside the namespaces: the certificates, the hosts file and the copy of this binary that runs the test. */
void runInPrivateNetwork()
{
    const juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const auto withNewKey = [] (juce::StringArray command)
    {
        command.addArray ({"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"});
        return command;
    };

    ASSERT_TRUE (run (withNewKey ({"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=Orvane Update Test CA",
                                   "-keyout", path ("ca.key"), "-out", path ("ca.pem")})));
    ASSERT_TRUE (run (withNewKey ({"openssl", "req", "-subj", "/CN=" + kHost, "-addext", "subjectAltName=DNS:" + kHost,
                                   "-keyout", path ("server.key"), "-out", path ("server.csr")})));
    ASSERT_TRUE (
        run ({"openssl", "x509", "-req", "-days", "2", "-in", path ("server.csr"), "-CA", path ("ca.pem"), "-CAkey",
              path ("ca.key"), "-CAcreateserial", "-copy_extensions", "copy", "-out", path ("server.pem")}));
    ASSERT_TRUE (
        folder.getChildFile ("hosts").replaceWithText ("127.0.0.1 localhost " + kHost + "\n", false, false, "\n"));

    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const auto testName = juce::String (info->test_suite_name()) + "." + info->name();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    ::setenv (kFolderVariable, folder.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess isolated;
    const auto started = isolated.start ({"unshare", "--user", "--map-root-user", "--net", "--mount", "sh", "-c",
                                          "ip link set lo up && mount --bind \"$1\" /etc/hosts && "
                                          "mount --bind \"$2\" /etc/ssl/certs/ca-certificates.crt && shift 2 && "
                                          "exec \"$@\"",
                                          "sh", path ("hosts"), path ("ca.pem"), self, "--gtest_filter=" + testName});
    ::unsetenv (kFolderVariable);

    ASSERT_TRUE (started);
    const auto output = isolated.readAllProcessOutput();
    ASSERT_TRUE (isolated.waitForProcessToFinish (120000)) << output;
    EXPECT_EQ (isolated.getExitCode(), 0u) << output;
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
    Flow()
    {
        www.createDirectory();
        temporary.createDirectory();
        bin.createDirectory();

        // The stand-in for the desktop's file manager writes down what it was asked to open.
        const auto opener = bin.getChildFile ("xdg-open");
        opener.replaceWithText (
            "#!/bin/sh\nprintf '%s' \"$*\" > \"$0.tmp\" && mv \"$0.tmp\" \"$(dirname \"$0\")/opened\"\n", false, false,
            "\n");
        opener.setExecutePermission (true);
        ::setenv ("PATH", (bin.getFullPathName() + ":" + juce::String (std::getenv ("PATH"))).toRawUTF8(), 1);

        serverStarted =
            server.start ({"python3", juce::String (ZQ_SOURCE_DIR) + "/tests/update/loopback_https_server.py",
                           folder.getChildFile ("server.pem").getFullPathName(),
                           folder.getChildFile ("server.key").getFullPathName(), "443", www.getFullPathName()},
                          juce::ChildProcess::wantStdOut);
        juce::String line;
        char c = 0;

        while (serverStarted && server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;

        serverStarted = serverStarted && line.getIntValue() == 443;

        editor = std::make_unique<orvane::hw::Editor> (*processor);
        updates().useForTesting (key.publicKey, temporary);
        editor->onOpenExternally = [this] (const juce::String& url) { pagesOpened.add (url); };
    }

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
        www.getChildFile ("manifest.json").replaceWithText (key.sign (payload));
    }

    void publishUpdate (const Listed& installer, const juce::String& version = "1.2")
    {
        publish (payloadFor (productKey(), version, orvane::update::thisPlatformKey(), installer));
    }

    /** The menu's "Check for updates…", then the message loop until the check has an answer. */
    void check()
    {
        editor->getCommands().chooseMainItem (20007);
        EXPECT_EQ (updates().getState(), UpdateChecker::checking);
        pumpUntil ([this] { return updates().getState() != UpdateChecker::checking; });
    }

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
        ASSERT_TRUE (button.isVisible()) << button.getButtonText();
        button.triggerClick();
        pump (20);
    }

    /** Everything inside the downloads folder, folders included. */
    juce::StringArray leftovers() const
    {
        juce::StringArray names;

        for (const auto& f :
             temporary.getChildFile ("Orvane Updates").findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (f.getRelativePathFrom (temporary));

        return names;
    }

    juce::String opened() const { return bin.getChildFile ("opened").loadFileAsString(); }

    /** The editor with its card, kept as a picture when ZQ_UPDATE_CARD_PICTURES names a folder. */
    void picture (const juce::String& name)
    {
        if (const auto* where = std::getenv ("ZQ_UPDATE_CARD_PICTURES"))
        {
            juce::PNGImageFormat png;
            juce::FileOutputStream out (juce::File (where).getChildFile (name + ".png"));
            out.setPosition (0);
            out.truncate();
            png.writeImageToStream (editor->snapshot (1.0f), out);
        }
    }

    const juce::File folder{std::getenv (kFolderVariable)};
    const juce::File www = folder.getChildFile ("www");
    const juce::File temporary = folder.getChildFile ("tmp");
    const juce::File bin = folder.getChildFile ("bin");
    TestKey key;
    juce::ChildProcess server;
    bool serverStarted = false;
    std::unique_ptr<orvane::hw::Processor> processor = zqtest::makeProcessor();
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

const juce::String kEllipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
} // namespace

//==============================================================================
TEST (UpdateFlowNetworkTest, EachAnswerOfTheServerShowsItsCard)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    const auto platform = orvane::update::thisPlatformKey();
    const auto system = orvane::update::platformName (platform);
    const auto installer = servedPattern ("/bytes/", 5000);
    auto needsNewer = installer;
    needsNewer.minOs = "999";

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
        {"needs a newer system", flow.key.sign (payloadFor ("DiDed", "1.2", platform, needsNewer)),
         UpdateChecker::showingMessage, "Version 1.2 needs a newer " + system,
         "It needs " + system + " 999 or later" +
             (orvane::update::thisOsVersion() ? ", and this computer has " + orvane::update::thisOsVersion()->toString()
                                              : juce::String()) +
             ". The version you have keeps working.",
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

    for (const auto& c : cases)
    {
        flow.www.getChildFile ("manifest.json").replaceWithText (c.list);
        flow.check();

        EXPECT_EQ (flow.updates().getState(), c.state) << c.name;
        EXPECT_EQ (title (flow), c.title) << c.name;
        EXPECT_EQ (text (flow), c.text) << c.name;
        EXPECT_EQ (flow.card().primaryButton.getButtonText(), c.primary) << c.name;
        EXPECT_EQ (flow.card().secondaryButton.isVisible(), juce::String (c.secondary).isNotEmpty()) << c.name;
        EXPECT_EQ (flow.card().getBounds(), flow.editor->getLocalBounds()) << c.name;
        flow.picture (juce::String (c.name).replaceCharacter (' ', '-'));

        flow.click (flow.card().primaryButton);
        EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden) << c.name;
        EXPECT_FALSE (flow.card().isVisible()) << c.name;
        EXPECT_TRUE (flow.leftovers().isEmpty()) << c.name << ": " << flow.leftovers().joinIntoString (" ");
    }

    EXPECT_EQ (flow.pagesOpened, juce::StringArray ({"https://orvane.audio/zq-t42", "https://orvane.audio/zq-t42",
                                                     "https://orvane.audio", "https://orvane.audio"}));

    // The server gone: the card says so and nothing is left running.
    flow.server.kill();
    flow.server.waitForProcessToFinish (5000);
    flow.check();
    EXPECT_EQ (title (flow), "Couldn't check for updates");
    EXPECT_EQ (text (flow), "No answer from the update server (no answer from the update server (are you online?)). "
                            "Check your internet connection and try again, or get the latest version from the "
                            "download page.");
    EXPECT_FALSE (flow.updates().hasJob() && flow.updates().isBusy());
}

TEST (UpdateFlowNetworkTest, OffersDownloadsVerifiesAndHandsOverTheFolder)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    const auto installer = servedPattern ("/slow/", 1500000);
    flow.publishUpdate (installer);

    flow.check();
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering);
    EXPECT_EQ (title (flow), "Version 1.2 is available");
    EXPECT_EQ (text (flow), "You have 1.0.1. What's new:");
    EXPECT_TRUE (flow.card().notesEditor.isVisible());
    EXPECT_EQ (flow.card().notesEditor.getText(), "Quieter knees.\nA new meter.");
    EXPECT_EQ (flow.card().primaryButton.getButtonText(), "Download and install");
    EXPECT_EQ (flow.card().secondaryButton.getButtonText(), "Later");
    flow.picture ("offering");

    // The card follows the editor's size: it covers the editor, and its panel stays centred and narrow.
    for (const auto& size : {juce::Point<int> (1600, 1000), juce::Point<int> (700, 462), juce::Point<int> (1200, 791)})
    {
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

    if (flow.updates().getState() == UpdateChecker::verifying)
    {
        EXPECT_EQ (flow.card().progressLabel.getText(), "Checking size and checksum" + kEllipsis);
        EXPECT_LT (flow.card().progressBar.progress, 0.0);
        flow.picture ("verifying");
        flow.pumpUntil ([&] { return flow.updates().getState() != UpdateChecker::verifying; });
    }

    ASSERT_EQ (flow.updates().getState(), UpdateChecker::readyToInstall);
    EXPECT_EQ (title (flow), "Close your DAW to finish");
    EXPECT_EQ (flow.card().primaryButton.getButtonText(), "Open the installer");
    flow.picture ("ready");

    // The file is the listed one, under its own name in a fresh private folder.
    const juce::File file (flow.updates().getDownloadedFile());
    EXPECT_EQ (file.getFileName(), "DiDed-1.2-" + orvane::update::thisPlatformKey() + ".tar.gz");
    EXPECT_TRUE (file.getParentDirectory().getFileName().startsWith ("DiDed-"));
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), flow.temporary.getChildFile ("Orvane Updates"));
    EXPECT_EQ (orvane::update::sha256Of (file), installer.sha256);
    EXPECT_EQ (flow.leftovers().size(), 2);

    flow.updates().primaryClicked();
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::verifying);
    EXPECT_TRUE (flow.card().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::verifying) << "Escape does nothing while verifying";
    flow.pumpUntil ([&] { return flow.updates().getState() != UpdateChecker::verifying; });
    ASSERT_EQ (flow.updates().getState(), UpdateChecker::installerOpen);
    EXPECT_EQ (title (flow), "The installer is open");
    EXPECT_EQ (text (flow), "Save your work, close your DAW, then follow the installer's steps. ZQ-T42 VCA Comp 1.2 is "
                            "ready the next time you open your DAW.");
    flow.picture ("installer-open");
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.opened().isNotEmpty(); }, 5000))
        << orvane::update::installerCommand (file).joinIntoString (" ");
    EXPECT_EQ (flow.opened(), file.getParentDirectory().getFullPathName()) << "the folder, never the file itself";
    flow.click (flow.card().primaryButton);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);

    // A file changed after it was verified is deleted, not handed over; a new download clears the old folder.
    flow.bin.getChildFile ("opened").deleteFile();
    flow.check();
    flow.click (flow.card().primaryButton);
    ASSERT_TRUE (flow.pumpUntil ([&] { return flow.updates().getState() == UpdateChecker::readyToInstall; }));
    EXPECT_FALSE (file.exists()) << "the earlier download was cleaned up";
    const juce::File second (flow.updates().getDownloadedFile());
    ASSERT_TRUE (second.existsAsFile());
    {
        juce::FileOutputStream out (second);
        out.setPosition (10);
        out.writeByte ('x');
    }
    flow.click (flow.card().primaryButton);
    flow.pumpUntil ([&] { return flow.updates().getState() != UpdateChecker::verifying; });
    EXPECT_EQ (title (flow), "The download could not be verified");
    EXPECT_TRUE (flow.updates().getDownloadedFile().isEmpty());
    EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
    flow.pump (300);
    EXPECT_TRUE (flow.opened().isEmpty());
}

TEST (UpdateFlowNetworkTest, AFailedDownloadSaysWhyAndLeavesNothing)
{
    if (!isInPrivateNetwork())
        return runInPrivateNetwork();

    Flow flow;
    ASSERT_TRUE (flow.serverStarted);
    const auto didNotFinish = [] (const juce::String& error)
    {
        return "The update could not be downloaded (" + error +
               "). Nothing was installed. Try again, or get the installer from the download page.";
    };
    const auto notVerified = juce::String ("It did not match the signed update information, so it was deleted and "
                                           "not opened. Try again, or get the installer from the download page.");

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
        // Stops answering after the first bytes: the connection gives up after 20 s without data.
        {"stalled",
         {"/stall-body", 1000000, sha256OfPattern (1000000), {}},
         "The download didn't finish",
         didNotFinish ("the download stopped part way (1000 of 1000000 bytes)")},
    };

    for (const auto& c : cases)
    {
        flow.publishUpdate (c.installer);
        flow.check();
        ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering) << c.name << ": " << text (flow);
        flow.click (flow.card().primaryButton);
        ASSERT_TRUE (flow.pumpUntil ([&] { return !flow.updates().isBusy(); }, 60000)) << c.name;

        EXPECT_EQ (flow.updates().getState(), UpdateChecker::showingMessage) << c.name;
        EXPECT_EQ (title (flow), c.title) << c.name;
        EXPECT_EQ (text (flow), c.text) << c.name;
        EXPECT_EQ (flow.card().primaryButton.getButtonText(), "Open download page") << c.name;
        EXPECT_TRUE (flow.leftovers().isEmpty()) << c.name << ": " << flow.leftovers().joinIntoString (" ");

        if (c.name == juce::String ("short"))
            flow.picture ("download-failed");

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
    const auto stall = flow.www.getChildFile ("stall");

    // Cancel while the server holds the list back.
    flow.publishUpdate (servedPattern ("/slow/", 2000000));
    stall.create();
    flow.editor->getCommands().chooseMainItem (20007);
    flow.pump (300);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::checking);
    EXPECT_EQ (title (flow), "Checking for updates" + kEllipsis);
    flow.picture ("checking");
    flow.editor->getCommands().chooseMainItem (20007);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::checking) << "a second check only shows the card again";
    auto start = std::chrono::steady_clock::now();
    flow.click (flow.card().secondaryButton);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
    stall.deleteFile();
    flow.pump (300);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);

    // A check whose answer is already queued when the card is closed: the answer is dropped.
    flow.editor->getCommands().chooseMainItem (20007);
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    flow.updates().closeCard();
    flow.pump (300);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
    EXPECT_FALSE (flow.card().isVisible());

    // Cancel mid-download, by the button and by Escape.
    for (const auto byEscape : {false, true})
    {
        flow.check();
        ASSERT_EQ (flow.updates().getState(), UpdateChecker::offering);
        flow.click (flow.card().primaryButton);
        ASSERT_TRUE (flow.pumpUntil ([&] { return flow.updates().getBytesReceived() > 0; }));
        EXPECT_FALSE (flow.leftovers().isEmpty());
        start = std::chrono::steady_clock::now();

        if (byEscape)
            EXPECT_TRUE (flow.card().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            flow.click (flow.card().secondaryButton);

        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
        EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
        flow.pump (300);
        EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
        EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
    }

    // A download that finished, verified and posted its result just as it was cancelled: dropped and deleted.
    flow.publishUpdate (servedPattern ("/bytes/", 5000));
    flow.check();
    flow.click (flow.card().primaryButton);
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    EXPECT_TRUE (flow.updates().isBusy());
    flow.updates().closeCard();
    flow.pump (300);
    EXPECT_EQ (flow.updates().getState(), UpdateChecker::hidden);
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
    const auto start = std::chrono::steady_clock::now();
    flow.editor.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (8000));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2)) << "the cancel is prompt";
    flow.pump (500);
    EXPECT_TRUE (flow.leftovers().isEmpty()) << flow.leftovers().joinIntoString (" ");
}
