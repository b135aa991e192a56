/*
 * Tests evaluate, which weighs a signed update list against the installed version, the platform
 * and the system version and returns a Verdict. Each row builds a list with one product offering
 * an installer for one platform. It then checks the verdict kind, that the installed version is
 * echoed back, and that the release and installer are filled in only for the kinds that need them.
 */
#include "update/Verdict.h"

#include <gtest/gtest.h>

using namespace orvane::update;

namespace
{
// Gives no value for text that does not parse, such as the empty string the table uses for an
// unknown system.
std::optional<Version> versionOrNone (const char* text)
{
    return Version::parse (text);
}
} // namespace

TEST (VerdictTest, EvaluateOffersOnlyANewerReleaseThatRunsHere)
{
    using Kind = Verdict::Kind;

    // The rows show that an unknown system passes a minimum-system check, while 12.7 fails a
    // minimum of 13 and 13.0 meets it.
    const struct
    {
        const char* product;
        const char* listed;
        const char* installed;
        const char* platform;
        const char* minOs;
        const char* os; // empty: unknown
        Kind expected;
    } cases[] = {
        {"Other", "1.1", "1.0", "mac-universal", "", "13", Kind::unknownProduct},
        {"DiDed", "1.0.1.0", "1.0.1", "mac-universal", "", "13", Kind::upToDate},
        {"DiDed", "1.0.0", "1.0.1", "mac-universal", "", "13", Kind::upToDate},
        {"DiDed", "1.1", "1.0.1", "win-x64", "", "13", Kind::noInstaller},
        {"DiDed", "1.1", "1.0.1", "mac-universal", "13", "12.7", Kind::needsNewerOs},
        {"DiDed", "1.1", "1.0.1", "mac-universal", "13", "", Kind::updateAvailable},
        {"DiDed", "1.1", "1.0.1", "mac-universal", "13", "13.0", Kind::updateAvailable},
        {"DiDed", "1.1", "1.0.1", "mac-universal", "", "10", Kind::updateAvailable},
    };

    // Only the product asked for, the listed and installed versions, the installer's minimum
    // system and the queried platform and system vary; the release is always listed under
    // mac-universal.
    for (const auto& c : cases)
    {
        Installer installer;
        installer.url = "https://dl.orvane.test/zq.pkg";
        installer.minOs = c.minOs;

        Release release;
        release.id = "DiDed";
        release.name = "ZQ-T42";
        release.version = *Version::parse (c.listed);
        release.platforms["mac-universal"] = installer;

        Manifest manifest;
        manifest.products["DiDed"] = release;

        const auto verdict =
            evaluate (manifest, c.product, *Version::parse (c.installed), c.platform, versionOrNone (c.os));
        // An installer is expected in the verdict both when the update can run and when it needs a
        // newer system, and is expected empty for every other kind.
        const auto offersInstaller = c.expected == Kind::updateAvailable || c.expected == Kind::needsNewerOs;

        SCOPED_TRACE (juce::String (c.product) + " " + c.listed + " over " + c.installed + " on " + c.platform);
        EXPECT_EQ (verdict.kind, c.expected);
        EXPECT_EQ (verdict.current.toString(), Version::parse (c.installed)->toString());
        EXPECT_EQ (verdict.release.id, c.expected == Kind::unknownProduct ? "" : "DiDed");
        EXPECT_EQ (verdict.installer.url, offersInstaller ? installer.url : "");
    }
}
