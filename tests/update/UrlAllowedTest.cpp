/*
 * Checks the rule that decides whether an address may be fetched: urlAllowed against a caller's
 * host list, and the fixed check UpdateChecker::urlAllowedForManifest used for the update list.
 * Each test walks a table of addresses paired with the expected answer, and a failing assertion
 * prints the address. The tables pin down what passes: a lowercase https scheme, no port or
 * exactly 443, and a bare listed host. User parts, escapes in the host, spaces, control characters
 * and look-alike hosts all fail.
 */
#include "update/UrlAllowed.h"
#include "update/UpdateChecker.h"
#include "update/UpdateServer.h"

#include <gtest/gtest.h>

using orvane::update::UpdateChecker;
using orvane::update::urlAllowed;

TEST (UrlAllowedTest, OnlyHttpsOnPort443ToAListedHost)
{
    // Each row pairs an address with whether it must pass; the host in the address matches
    // whatever its case, but a port must read exactly 443, so 0443, 44a and an empty port all
    // fail.
    const struct
    {
        const char* url;
        bool expected;
    } cases[] = {
        {"https://dl.orvane.test/zq-1.2.pkg", true},
        {"https://dl.orvane.test:443/zq-1.2.pkg", true},
        {"https://DL.Orvane.Test/zq-1.2.pkg", true},
        {"https://dl.orvane.test", true},
        {"https://dl.orvane.test?x=1", true},
        {"https://dl.orvane.test#top", true},
        {"https://dl.orvane.test:8443/zq-1.2.pkg", false},
        {"https://dl.orvane.test:0443/zq-1.2.pkg", false},
        {"https://dl.orvane.test:/zq-1.2.pkg", false},
        {"https://dl.orvane.test:44a/zq-1.2.pkg", false},
        {"https://user@dl.orvane.test/zq-1.2.pkg", false},
        {"https://dl.orvane.test@evil.test/zq-1.2.pkg", false},
        {"https://evil.test\\@dl.orvane.test/zq-1.2.pkg", false},
        {"https://dl.orvane%2Etest/zq-1.2.pkg", false},
        {"https://dl.orvane.test/zq 1.2.pkg", false},
        {"https://dl.orvane.test/zq-1.2.pkg\r\nHost: evil.test", false},
        {"https://dl.orvane.test/zq\t1.2.pkg", false},
        {"http://dl.orvane.test/zq-1.2.pkg", false},
        {"HTTPS://dl.orvane.test/zq-1.2.pkg", false},
        {"https://dl.orvane.test.evil.test/zq-1.2.pkg", false},
        {"https://evil.test/?https://dl.orvane.test/", false},
        {"https:///zq-1.2.pkg", false},
        {"https://:443/zq-1.2.pkg", false},
        {"dl.orvane.test/zq-1.2.pkg", false},
    };

    // Every passing row uses the second entry, so a match must be found against any entry in the
    // list, not only the first.
    const juce::StringArray hosts{"cdn.orvane.test", "dl.orvane.test"};

    for (const auto& c : cases)
        EXPECT_EQ (urlAllowed (c.url, hosts), c.expected) << c.url;

    // A listed host in upper case does not match even a lowercase address, so entries only match
    // when given in lowercase.
    EXPECT_FALSE (urlAllowed ("https://dl.orvane.test/zq-1.2.pkg", {"DL.orvane.test"}))
        << "host entries are compared as they are";
}

// The update list address is checked against one fixed host with no caller list; a percent escape
// in the path is accepted while a space there is not.
TEST (UrlAllowedTest, TheUpdateListIsTrustedOnItsOwnHost)
{
    const struct
    {
        const char* url;
        bool expected;
    } cases[] = {
        {"https://downloads.orvane.audio/updates/manifest.json", true},
        {"https://Downloads.Orvane.Audio:443/updates/manifest.json", true},
        {"https://127.0.0.1:8443/updates/manifest.json", false},
        {"http://downloads.orvane.audio/updates/manifest.json", false},
        {"https://me@downloads.orvane.audio/updates/manifest.json", false},
        {"https://downloads.orvane.audio/updates/manifest%2Ejson", true},
        {"https://downloads.orvane.audio/updates/manifest .json", false},
        {"https:///updates/manifest.json", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::urlAllowedForManifest (c.url), c.expected) << c.url;

    // The build setting for the server must still give an address that passes.
    const auto builtIn = orvane::update::updateListUrl();
    // A build setting that the checker would refuse makes this test fail.
    EXPECT_TRUE (UpdateChecker::urlAllowedForManifest (builtIn)) << builtIn;
    EXPECT_TRUE (builtIn.endsWith ("/updates/manifest.json")) << builtIn;
}
