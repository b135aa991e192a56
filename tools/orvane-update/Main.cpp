// orvane-update: makes the signing key pair, signs update lists and checks them, on the maker's side.

#include "Release.h"
#include "Signing.h"
#include "update/Manifest.h"
#include "update/UpdateServer.h"

#include <juce_core/juce_core.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace orvanetool;
using orvane::update::PublicKey;

// Printed to standard error whenever the arguments match no command form, after which main returns
// kUsage.
const char* const kUsageText =
    "usage:\n"
    "  orvane-update keygen SECRET_KEY_FILE\n"
    "      makes a new key pair: the secret key goes to SECRET_KEY_FILE (readable by the owner only, never\n"
    "      overwritten), the public key to SECRET_KEY_FILE.pub and to the output\n"
    "  orvane-update sign [--key-for-testing] PAYLOAD_JSON SECRET_KEY_FILE [ENVELOPE_FILE]\n"
    "      signs the payload and writes the update list (to the output when no file is given); refuses a\n"
    "      list that the plug-in would refuse, including one signed by a key other than the plug-in's own;\n"
    "      --key-for-testing allows any key, for lists that only a test build will read\n"
    "  orvane-update release [--key-for-testing] [--page URL] ARCHIVE --notes NOTES_FILE SECRET_KEY_FILE\n"
    "                        [ENVELOPE_FILE]\n"
    "      writes the signed update list that offers ARCHIVE (made by scripts/package.sh from this build): checks\n"
    "      its name, product, version and platform against this build, lists its size, SHA-256 and address on the\n"
    "      maker's server and the C library version it needs, with the release notes from NOTES_FILE; refuses as\n"
    "      sign does\n"
    "  orvane-update name\n"
    "      prints the file name of this build's release archive\n"
    "  orvane-update verify ENVELOPE_FILE [PUBLIC_KEY_FILE]\n"
    "      checks an update list against the public key (the plug-in's own key when none is given) and prints\n"
    "      the reason it is refused or the products it names\n";

/** Creates the file for the owner alone; an existing file or link is never replaced. */
bool writeSecretFile (const juce::File& file, const juce::String& text)
{
    const auto path = file.getFullPathName();
    // O_EXCL fails if anything already exists at the path and O_NOFOLLOW refuses a symbolic link,
    // so an existing key is never overwritten or reached through a link.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    const auto* data = text.toRawUTF8();
    const auto size = std::strlen (data);
    // The mode given to open is reduced by the process umask, so fchmod sets 0600 again; a short
    // write or a failed flush to disk counts as failure.
    const bool ok =
        ::fchmod (fd, 0600) == 0 && ::write (fd, data, size) == static_cast<ssize_t> (size) && ::fsync (fd) == 0;
    // The descriptor is closed on every path after a successful open, and a failing close also
    // fails the write.
    return ::close (fd) == 0 && ok;
}

// Makes a fresh key pair, stores only its seed in Base64 in the secret file and the public key in
// Base64 in the sibling .pub file, and prints the public key also as a C++ byte list.
int keygen (const juce::File& secretFile)
{
    const auto publicFile = secretFile.getSiblingFile (secretFile.getFileName() + ".pub");

    // Checked before any key is made, so a second run leaves an existing pair untouched.
    if (secretFile.exists() || publicFile.exists())
        return fail (secretFile.getFullPathName() + " or its .pub file already exists; nothing was written");

    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    PublicKey publicKey{};
    randombytes_buf (seed, sizeof (seed));
    // The pair is derived from the seed, so the seed alone is enough to rebuild the secret key;
    // the full secret key here is only wiped.
    crypto_sign_seed_keypair (publicKey.data(), secretKey, seed);

    const auto seedText = juce::Base64::toBase64 (seed, sizeof (seed)) + "\n";
    const bool written = writeSecretFile (secretFile, seedText);
    // errno is read straight after the write, before the wiping calls and string building below
    // can change it.
    const auto writeError = errno;
    // Both secrets are wiped whether or not the write succeeded, before the early return on
    // failure.
    sodium_memzero (seed, sizeof (seed));
    sodium_memzero (secretKey, sizeof (secretKey));

    if (!written)
        return fail ("could not write " + secretFile.getFullPathName() + " (" +
                     juce::String (std::strerror (writeError)) + ")");

    const auto publicText = juce::Base64::toBase64 (publicKey.data(), publicKey.size());

    // Written as plain UTF-8 with no byte-order mark and with newline line ends.
    if (!publicFile.replaceWithText (publicText + "\n", false, false, "\n"))
        return fail ("could not write " + publicFile.getFullPathName());

    juce::StringArray bytes;

    // Each byte becomes two hex digits, for example 10 gives 0x0a, ready to paste as the
    // kUpdatePublicKey array.
    for (auto b : publicKey)
        bytes.add ("0x" + juce::String::toHexString (static_cast<int> (b)).paddedLeft ('0', 2));

    std::cout << "secret key written to " << secretFile.getFullPathName() << " (keep it off the repository)\n"
              << "public key: " << publicText << "\n"
              << "as kUpdatePublicKey: { " << bytes.joinIntoString (", ") << " }" << std::endl;
    return kOk;
}

int sign (const juce::File& payloadFile, const juce::File& secretFile, const juce::File& envelopeFile,
          bool keyForTesting)
{
    juce::MemoryBlock payload;

    // An empty payload file is refused as well as an unreadable one.
    if (!payloadFile.loadFileAsData (payload) || payload.isEmpty())
        return fail ("could not read the payload " + payloadFile.getFullPathName());

    // Signing and its refusal checks are left to signPayload; unlike release, no extra check is
    // passed here.
    return signPayload (payload, secretFile, envelopeFile, keyForTesting);
}

int verify (const juce::File& envelopeFile, const juce::File& publicKeyFile)
{
    if (!envelopeFile.existsAsFile())
        return fail ("could not read " + envelopeFile.getFullPathName());

    // Defaults to the key built into the plug-in; a key file named on the command line replaces
    // it.
    auto publicKey = orvane::update::kUpdatePublicKey;

    // An empty File means that no key file was given.
    if (publicKeyFile != juce::File() && !readKeyFile (publicKeyFile, publicKey.data(), publicKey.size()))
        return fail (publicKeyFile.getFullPathName() + " is not a public key made by keygen");

    const auto opened = orvane::update::openManifest (envelopeFile.loadFileAsString(), publicKey);

    // Any refusal from openManifest prints its message to standard output and returns kRefused
    // rather than going through fail.
    if (opened.refusal != orvane::update::Refusal::none)
    {
        std::cout << "refused: " << opened.message << std::endl;
        return kRefused;
    }

    const auto& manifest = opened.manifest;
    std::cout << "verified, issued " << manifest.issued << ", downloads from "
              << manifest.allowedHosts.joinIntoString (" ") << "\n";

    // Lists each product key with its version and name, then one indented line per platform with
    // the installer size and address.
    for (const auto& [key, release] : manifest.products)
    {
        std::cout << key << " " << release.version.toString() << " \"" << release.name << "\"\n";

        for (const auto& [platform, installer] : release.platforms)
            std::cout << "  " << platform << " " << installer.size << " bytes " << installer.url << "\n";
    }

    std::cout << std::flush;
    return kOk;
}

// Relative paths resolve against the current directory, while an absolute path is taken as given.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

int main (int argc, char** argv)
{
    // libsodium has to be initialised before the random and signing calls that the commands use.
    if (sodium_init() < 0)
        return fail ("the signature library would not start");

    // argv[0] is skipped; with no arguments args[0] is an empty string, which matches no command
    // and leads to the usage text.
    const juce::StringArray args (argv + 1, argc - 1);
    const auto command = args[0];

    if (command == "keygen" && args.size() == 2)
        return keygen (fileArgument (args[1]));

    if (command == "sign")
    {
        auto rest = args;
        rest.remove (0);
        // The flag may appear anywhere and every copy is removed, so the positional arguments keep
        // their order.
        const bool keyForTesting = rest.contains ("--key-for-testing");
        rest.removeString ("--key-for-testing");

        // A wrong count does not return here; control falls through the later checks and ends at
        // the usage text.
        if (rest.size() == 2 || rest.size() == 3)
            return sign (fileArgument (rest[0]), fileArgument (rest[1]),
                         rest.size() == 3 ? fileArgument (rest[2]) : juce::File(), keyForTesting);
    }

    if (command == "release")
    {
        auto rest = args;
        rest.remove (0);
        ReleaseRequest request;
        request.keyForTesting = rest.contains ("--key-for-testing");
        rest.removeString ("--key-for-testing");

        // Each option takes the argument after it.
        const auto takeOption = [&rest] (const char* option)
        {
            // Returns the word after the option and removes both, so neither is counted as a
            // positional argument; a missing option, or one with nothing after it, yields an empty
            // string and is left in place.
            const auto at = rest.indexOf (option);

            if (at < 0 || at + 1 >= rest.size())
                return juce::String();

            const auto value = rest[at + 1];
            rest.removeRange (at, 2);
            return value;
        };

        // For example, release A.tar.gz --notes n.txt key leaves A.tar.gz and key as the two
        // positional arguments.
        const auto notes = takeOption ("--notes");
        request.page = takeOption ("--page");

        if (notes.isNotEmpty())
            request.notes = fileArgument (notes);

        // Release needs a notes file plus two or three remaining arguments: the archive, the
        // secret key and an optional envelope file.
        if (request.notes != juce::File() && (rest.size() == 2 || rest.size() == 3))
        {
            request.archive = fileArgument (rest[0]);
            request.secretKey = fileArgument (rest[1]);
            request.envelope = rest.size() == 3 ? fileArgument (rest[2]) : juce::File();
            return release (request);
        }
    }

    if (command == "name" && args.size() == 1)
    {
        std::cout << releaseArchiveName() << std::endl;
        return kOk;
    }

    // An empty File as the second argument tells verify to use the built-in key.
    if (command == "verify" && (args.size() == 2 || args.size() == 3))
        return verify (fileArgument (args[1]), args.size() == 3 ? fileArgument (args[2]) : juce::File());

    std::cerr << kUsageText;
    return kUsage;
}
