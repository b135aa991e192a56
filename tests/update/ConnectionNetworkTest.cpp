#include "update/Connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using orvane::update::Connection;

namespace
{
// Set only while the child starts; its presence tells a test that it is running inside the child,
// and its value is the server's base URL.
constexpr const char* kTrustedUrlVariable = "ZQ_TEST_LOOPBACK_URL";
// The error text Connection gives when no usable reply arrives; it covers both a refused
// certificate and a body that ends early.
constexpr const char* kNoAnswer = "no answer from the server";
// 1048576 bytes is the list limit: /bytes/1048576 fits exactly, and one byte more fails.
constexpr int kListLimit = 1048576;

// Success needs the process to start, finish within 30 seconds and exit with 0; a process still
// running at the timeout counts as failure.
bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, juce::ChildProcess::wantStdErr) && process.waitForProcessToFinish (30000) &&
           process.getExitCode() == 0;
}

/** A throwaway certificate authority, a certificate it signed for 127.0.0.1, and an HTTPS server on loopback
    that presents it. Requests that should succeed run in a second copy of this test binary that sees the
    authority as the system's only one, through a private mount namespace, so nothing else ever trusts it. */
class LoopbackHttps
{
public:
    LoopbackHttps()
    {
        // The folder member holds an unused temporary path, which becomes the directory for keys
        // and certificates here.
        folder.createDirectory();
        const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
        // Adds options that make a fresh prime256v1 EC key with no passphrase, used for both the
        // authority and the server.
        const auto withNewKey = [] (juce::StringArray command)
        {
            command.addArray ({"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"});
            return command;
        };

        made =
            run (withNewKey ({"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=Orvane Test CA", "-keyout",
                              path ("ca.key"), "-out", path ("ca.pem")})) &&
            run (withNewKey ({"openssl", "req", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", path ("server.key"), "-out",
                              path ("server.csr")})) &&
            run ({"openssl", "x509", "-req", "-days", "2", "-in", path ("server.csr"), "-CA", path ("ca.pem"), "-CAkey",
                  path ("ca.key"), "-CAcreateserial", "-copy_extensions", "copy", "-out", path ("server.pem")}) &&
            server.start ({"python3", juce::String (ZQ_SOURCE_DIR) + "/tests/update/loopback_https_server.py",
                           path ("server.pem"), path ("server.key")},
                          juce::ChildProcess::wantStdOut);

        juce::String line;
        char c = 0;

        // Reads the server's output one byte at a time up to the first newline, which holds the
        // port; if setup already failed, nothing is read.
        while (made && server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;

        port = line.getIntValue();
        // A line that is not a number parses to 0, which marks the setup as failed.
        made = made && port > 0;
    }

    ~LoopbackHttps()
    {
        server.kill();
        folder.deleteRecursively();
    }

    juce::String url (const juce::String& path) const { return "https://127.0.0.1:" + juce::String (port) + path; }

    /** Runs the current test in a copy of this binary that trusts the authority, and reports its outcome. */
    void runCurrentTestTrusting() const
    {
        ASSERT_TRUE (made) << "could not make the certificates or start the server";

        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        const auto testName = juce::String (info->test_suite_name()) + "." + info->name();
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

        ::setenv (kTrustedUrlVariable, url ({}).toRawUTF8(), 1);
        juce::ChildProcess trusted;
        // unshare -r makes the current user root in a new user namespace, and -m gives a private
        // mount namespace. The bind mount of ca.pem over the system bundle is therefore seen only
        // by this child. sh gets ca.pem as $0 and the binary plus the filter as $@, and exec
        // replaces the shell. The environment variable set just before is inherited here and
        // removed from the parent right after.
        const auto started = trusted.start (
            {"unshare", "-rm", "sh", "-c", "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$@\"",
             folder.getChildFile ("ca.pem").getFullPathName(), self, "--gtest_filter=" + testName});
        ::unsetenv (kTrustedUrlVariable);

        ASSERT_TRUE (started);
        const auto output = trusted.readAllProcessOutput();
        ASSERT_TRUE (trusted.waitForProcessToFinish (60000)) << output;
        EXPECT_EQ (trusted.getExitCode(), 0u) << output;
        // A filter that matched nothing would also exit with 0, so the output must show exactly
        // one test passing.
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
    }

    /** In the trusting copy: the server's address. */
    static const char* trustedUrl() { return std::getenv (kTrustedUrlVariable); }

private:
    juce::File folder = juce::File::createTempFile ("loopback-https");
    juce::ChildProcess server;
    bool made = false;
    int port = 0;
};

// Only useful inside the child, where trustedUrl holds the server's base URL.
juce::String at (const juce::String& path)
{
    return juce::String (LoopbackHttps::trustedUrl()) + path;
}

// Bytes cycle through 0 to 250; a download of /bytes/5000 is compared with this byte for byte.
juce::MemoryBlock pattern (int size)
{
    juce::MemoryBlock bytes (static_cast<size_t> (size));

    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char> (i % 251);

    return bytes;
}

// Asks the server how many requests it has counted, with a 100-byte limit; comparing counts shows
// whether a cancelled connection sent anything.
int hits()
{
    Connection connection;
    return connection.get (at ("/hits"), 100).body.toString().getIntValue();
}
} // namespace

TEST (ConnectionNetworkTest, AnAuthorityTheSystemDoesNotTrustIsRefused)
{
    // This test has no child rerun, so it runs where the system does not know the test authority,
    // and the handshake must fail.
    const LoopbackHttps server;
    Connection connection;
    const auto got = connection.get (server.url ("/ok"), kListLimit);

    EXPECT_EQ (got.status, 0);
    EXPECT_EQ (got.error, kNoAnswer);
    EXPECT_EQ (got.body.getSize(), 0u);
}

TEST (ConnectionNetworkTest, GetReadsTheWholeReplyOrSaysWhy)
{
    // Outside the child, start a server and rerun this test in a child, using that outcome; inside
    // the child the variable is set, so this branch is skipped.
    if (LoopbackHttps::trustedUrl() == nullptr)
        return LoopbackHttps().runCurrentTestTrusting();

    // A reply one byte over the limit fails, a body cut to 19000 of 20000 bytes gives the
    // no-answer text, and a plain http address is refused with status 0.
    const struct
    {
        juce::String url;
        int status;
        const char* error;
        juce::int64 bodySize; // -1: however much arrived before the limit was noticed
    } cases[] = {
        {at ("/ok"), 200, "", 5},
        {at ("/moved"), 301, "the update server answered 301", 0},
        {at ("/missing"), 404, "the update server answered 404", 0},
        {at ("/bytes/1048576"), 200, "", 1048576},
        {at ("/bytes/1048577"), 200, "the reply was too large", -1},
        {at ("/short/20000"), 200, kNoAnswer, 19000},
        {at ("/ok").replace ("https://", "http://"), 0, "the address is not https", 0},
    };

    for (const auto& c : cases)
    {
        Connection connection;
        const auto got = connection.get (c.url, kListLimit);

        EXPECT_EQ (got.status, c.status) << c.url;
        EXPECT_EQ (got.error, c.error) << c.url;
        if (c.bodySize >= 0)
        {
            EXPECT_EQ (static_cast<juce::int64> (got.body.getSize()), c.bodySize) << c.url;
        }
    }

    Connection connection;
    // The /ok body is the five bytes of "hello", matching the size 5 in the first case.
    EXPECT_EQ (connection.get (at ("/ok"), kListLimit).body.toString(), "hello");
}

TEST (ConnectionNetworkTest, CancellingStopsARequestAtAnyPoint)
{
    if (LoopbackHttps::trustedUrl() == nullptr)
        return LoopbackHttps().runCurrentTestTrusting();

    {
        const auto before = hits();
        Connection connection;
        // Cancelling before any request leaves the connection cancelled, so the get below returns
        // at once without contacting the server.
        connection.cancel();
        const auto got = connection.get (at ("/ok"), kListLimit);

        EXPECT_EQ (got.status, 0);
        EXPECT_EQ (got.error, "cancelled");
        EXPECT_EQ (hits(), before) << "a cancelled connection sends nothing";
    }

    for (const auto* path : {"/stall-headers", "/stall-body"})
    {
        Connection connection;
        Connection::Got got;
        const auto start = std::chrono::steady_clock::now();
        // The get runs on a worker while this thread waits half a second, so the server is already
        // holding back headers or body when cancel arrives. The get must end well within 5
        // seconds.
        std::thread worker ([&] { got = connection.get (at (path), kListLimit); });

        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        connection.cancel();
        worker.join();

        EXPECT_EQ (got.error, "cancelled") << path;
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5)) << path;
    }
}

TEST (ConnectionNetworkTest, DownloadsExactlyTheListedSizeToDisk)
{
    if (LoopbackHttps::trustedUrl() == nullptr)
        return LoopbackHttps().runCurrentTestTrusting();

    // TemporaryFile supplies an unused path, made into a directory here and removed when temp goes
    // away.
    const juce::TemporaryFile temp;
    ASSERT_TRUE (temp.getFile().createDirectory());
    const auto missingFolder = temp.getFile().getChildFile ("missing");

    const struct
    {
        const char* path;
        juce::File file;
        bool keepGoing;
        int status;
        juce::String error;
        juce::int64 written;
    } cases[] = {
        {"/bytes/5000", temp.getFile().getChildFile ("a.pkg"), true, 200, "", 5000},
        {"/short/5000", temp.getFile().getChildFile ("a.pkg"), true, 200,
         "the download stopped part way (4000 of 5000 bytes)", 4000},
        {"/bytes/70000", temp.getFile().getChildFile ("a.pkg"), true, 200,
         "the download is larger than the update list says", 0},
        {"/missing", temp.getFile().getChildFile ("b.pkg"), true, 404, "the update server answered 404", -1},
        {"/bytes/5000", missingFolder.getChildFile ("a.pkg"), true, 200,
         "could not write to " + missingFolder.getFullPathName(), -1},
        {"/bytes/5000", temp.getFile().getChildFile ("a.pkg"), false, 200, "cancelled", 5000},
    };

    for (const auto& c : cases)
    {
        // Whatever was there before must not survive in the new file.
        if (c.file.getParentDirectory().isDirectory())
            c.file.replaceWithText ("an older download");

        Connection connection;
        juce::int64 lastTotal = 0;
        // The expected size is 5000. The callback gets running totals, which must strictly grow,
        // and returning false cancels the download. The last total must equal the bytes on disk,
        // so the cancel case still expects 5000 bytes written.
        const auto got = connection.download (at (c.path), c.file, 5000,
                                              [&] (juce::int64 total)
                                              {
                                                  EXPECT_GT (total, lastTotal);
                                                  lastTotal = total;
                                                  return c.keepGoing;
                                              });

        EXPECT_EQ (got.status, c.status) << c.path;
        EXPECT_EQ (got.error, c.error) << c.path;

        if (c.written >= 0)
        {
            EXPECT_EQ (c.file.getSize(), c.written) << c.path;
            EXPECT_EQ (lastTotal, c.written) << c.path;
        }
    }

    const auto file = temp.getFile().getChildFile ("c.pkg");
    Connection connection;
    // A null progress callback is accepted.
    ASSERT_EQ (connection.download (at ("/bytes/5000"), file, 5000, nullptr).error, "");
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    EXPECT_EQ (content, pattern (5000));
}

TEST (ConnectionNetworkTest, ATricklingServerMeetsTheListDeadlineOrTheDownloadStallLimit)
{
    if (LoopbackHttps::trustedUrl() == nullptr)
        return LoopbackHttps().runCurrentTestTrusting();

    const juce::TemporaryFile temp;
    ASSERT_TRUE (temp.getFile().createDirectory());
    const auto file = temp.getFile().getChildFile ("a.tar.gz");
    const auto seconds = [] (std::chrono::steady_clock::duration d)
    { return std::chrono::duration<double> (d).count(); };

    // Ten bytes a second would take hours for a list; the deadline counts from the start, whatever trickles in.
    for (const auto* path : {"/trickle/100000", "/slow/3000000", "/stall-headers"})
    {
        Connection connection;
        const auto start = std::chrono::steady_clock::now();
        // The third argument is a 1000 ms deadline for the whole get; each path must fail with the
        // deadline text after about 1 second, whether bytes trickle in or not.
        const auto got = connection.get (at (path), 4000000, 1000);
        const auto took = seconds (std::chrono::steady_clock::now() - start);

        EXPECT_EQ (got.error, "the update list did not arrive within 1 second") << path;
        EXPECT_GE (took, 0.9) << path;
        EXPECT_LT (took, 3.0) << path;
    }

    // A download may take as long as it needs while bytes come, but not when almost nothing comes.
    const struct
    {
        const char* path;
        juce::int64 size;
        juce::String error;
    } cases[] = {
        {"/trickle/100000", 100000, "the server sent almost nothing for 2 seconds"},
        {"/stall-body", 1000000, "the server sent almost nothing for 2 seconds"},
        {"/slow/3000000", 3000000, ""},
        {"/short/5000", 5000, "the download stopped part way (4000 of 5000 bytes)"},
    };

    for (const auto& c : cases)
    {
        Connection connection;
        const auto start = std::chrono::steady_clock::now();
        // The last argument is a 2000 ms stall limit: the slow but steady download finishes, while
        // the trickle and the stalled body are stopped for sending too little.
        const auto got = connection.download (at (c.path), file, c.size, nullptr, 2000);
        const auto took = seconds (std::chrono::steady_clock::now() - start);

        EXPECT_EQ (got.error, c.error) << c.path;
        EXPECT_LT (took, 15.0) << c.path; // the stream measures its speed over whole seconds
    }
}
