/*
 * Builds and signs the update list that offers one release archive of this very build. release
 * checks the archive's name, top folder, product, version and platform against the build and reads
 * its C library version, size and SHA-256. It then loads the notes, builds the JSON payload with
 * payloadFor and hands it to signPayload. A check goes with it: the list must offer exactly this
 * file. releaseArchiveName gives the one file name the archive may have.
 */
#include "Release.h"

#include "ReleaseArchive.h"
#include "Signing.h"
#include "unit/Unit.h"
#include "update/DownloadFiles.h"
#include "update/Manifest.h"
#include "update/Platform.h"
#include "update/UpdateServer.h"
#include "update/Verdict.h"

#include <ctime>

namespace orvanetool
{
namespace
{
// An archive larger than this, or an empty one, is refused before anything is signed.
constexpr juce::int64 kMaxInstallerBytes = 4294967296LL;
// Upper limit on the notes file in bytes, checked before its text is decoded.
constexpr juce::int64 kMaxNotesBytes = 65536;

struct Build
{
    juce::String productKey, name;
    orvane::update::Version version;
    juce::String platformKey;
};

// Reads the product from the unit itself; a version string that does not parse becomes a default
// Version rather than an error.
Build thisBuild()
{
    const auto product = dided::makeUnit().product;
    return {product.id, product.name, orvane::update::Version::parse (product.version).value_or (orvane::update::Version{}),
            orvane::update::thisPlatformKey()};
}

// Formats the current time in UTC as ISO 8601 with a trailing Z, for the list's issued field.
juce::String utcNow()
{
    const auto now = std::time (nullptr);
    std::tm utc = {};
    gmtime_r (&now, &utc);
    char text[32] = {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Lays out a schema 1 payload with the issue time, a single allowed host from ZQ_UPDATE_HOST and
// one product holding one platform entry; the page field is written only when one is given.
juce::var payloadFor (const Build& build, const orvane::update::Installer& installer, const juce::String& notes,
                      const juce::String& page)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("url", installer.url);
    entry->setProperty ("size", installer.size);
    entry->setProperty ("sha256", installer.sha256);
    entry->setProperty ("min_os", installer.minOs);

    auto* platforms = new juce::DynamicObject();
    platforms->setProperty (build.platformKey, juce::var (entry));

    auto* product = new juce::DynamicObject();
    product->setProperty ("name", build.name);
    product->setProperty ("version", build.version.toString());
    product->setProperty ("notes", notes);

    if (page.isNotEmpty())
        product->setProperty ("page", page);

    product->setProperty ("platforms", juce::var (platforms));

    auto* products = new juce::DynamicObject();
    products->setProperty (build.productKey, juce::var (product));

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("schema", 1);
    payload->setProperty ("issued", utcNow());
    payload->setProperty ("allowed_hosts", juce::Array<juce::var>{juce::var (juce::String (ZQ_UPDATE_HOST))});
    payload->setProperty ("products", juce::var (products));
    return juce::var (payload);
}
} // namespace

juce::String releaseArchiveName()
{
    const auto build = thisBuild();
    return orvane::update::installerFileName (build.productKey, build.version, build.platformKey);
}

int release (const ReleaseRequest& request)
{
    const auto build = thisBuild();
    const auto expectedName = releaseArchiveName();
    const auto& archive = request.archive;

    if (!archive.existsAsFile())
        return fail ("could not read " + archive.getFullPathName());

    // The update flow saves the download under this name; any other would be a different product or version.
    if (archive.getFileName() != expectedName)
        return fail (archive.getFileName() + " is not " + expectedName + ", the release archive of this build (" +
                     build.productKey + " " + build.version.toString() + " for " + build.platformKey +
                     "); nothing was written");

    const auto head = readArchiveHead (archive);

    if (head.error.isNotEmpty())
        return fail (archive.getFileName() + " is not a release archive (" + head.error + "); nothing was written");

    const auto& info = head.buildInfo;
    const auto archivedVersion = orvane::update::Version::parse (info["version"]);
    const auto glibc = orvane::update::Version::parse (info["glibc"]);
    // The top folder inside the archive must equal the file name without its .tar.gz ending.
    const auto stem = expectedName.upToLastOccurrenceOf (".tar.gz", false, false);

    // Versions go through compare, so 1.2 in the build information matches a build version of
    // 1.2.0, while a missing or unparseable version is refused.
    if (head.topFolder != stem || info["product"] != build.productKey || info["platform"] != build.platformKey ||
        !archivedVersion || archivedVersion->compare (build.version) != 0)
        return fail (archive.getFileName() + " holds " + info["product"] + " " + info["version"] + " for " +
                     info["platform"] + " in " + head.topFolder + "/, not this build's " + build.productKey + " " +
                     build.version.toString() + " for " + build.platformKey + "; nothing was written");

    // The C library version becomes the installer's min_os, so an archive that does not state it
    // cannot be listed.
    if (!glibc)
        return fail (archive.getFileName() + " does not say which C library it needs; nothing was written");

    const auto size = archive.getSize();

    if (size < 1 || size > kMaxInstallerBytes)
        return fail ("the plug-in would refuse this list (the archive is " + juce::String (size) +
                     " bytes); nothing was written");

    juce::MemoryBlock notesBytes;

    // Refused when unreadable, over the limit or not valid UTF-8; the text is trimmed only after
    // these checks pass.
    if (!request.notes.loadFileAsData (notesBytes) || (juce::int64) notesBytes.getSize() > kMaxNotesBytes ||
        !juce::CharPointer_UTF8::isValidString (static_cast<const char*> (notesBytes.getData()),
                                                (int) notesBytes.getSize()))
        return fail ("the notes " + request.notes.getFullPathName() + " are not UTF-8 text of at most " +
                     juce::String (kMaxNotesBytes) + " bytes; nothing was written");

    orvane::update::Installer installer;
    installer.url = "https://" + juce::String (ZQ_UPDATE_HOST) + "/releases/" + build.productKey + "/" +
                    build.version.toString() + "/" + expectedName;
    installer.size = size;
    installer.sha256 = orvane::update::sha256Of (archive);
    installer.minOs = glibc->toString();

    const auto notes = juce::String::fromUTF8 (static_cast<const char*> (notesBytes.getData()),
                                               (int) notesBytes.getSize())
                           .trim();
    // Serialised on a single line; these bytes become the payload handed to signPayload.
    const auto text = juce::JSON::toString (payloadFor (build, installer, notes, request.page), true);

    juce::MemoryBlock payload (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // The list must offer exactly this file to a system that has the C library it needs.
    const auto offersThisFile = [&] (const orvane::update::Manifest& manifest) -> juce::String
    {
        // Asks evaluate as a system with version 0 installed and exactly the needed C library, so
        // any listed version counts as newer and the min_os check is just met; the answer must be
        // updateAvailable with this archive's hash.
        const auto verdict =
            orvane::update::evaluate (manifest, build.productKey, orvane::update::Version{{0}}, build.platformKey, glibc);

        if (verdict.kind != orvane::update::Verdict::Kind::updateAvailable || verdict.installer.sha256 != installer.sha256)
            return "it would not offer this archive";

        return {};
    };

    // The check returns an empty string to accept the list and a reason to refuse it; it is passed
    // to signPayload along with the key choice and the output file.
    return signPayload (payload, request.secretKey, request.envelope, request.keyForTesting, offersThisFile);
}

} // namespace orvanetool
