/*
 * Turns a payload into the signed update list. The secret key file holds a Base64 seed, from which
 * libsodium derives the Ed25519 key pair. The detached signature covers the format line plus the
 * payload, and the result is a JSON envelope holding the format, the Base64 payload and the Base64
 * signature. Before anything is written, the envelope is opened again under the derived public
 * key, passed to the optional vet callback, and checked against the size limit, in that order; the
 * first failure writes nothing. Secret bytes are zeroed once they are no longer needed.
 */
#include "Signing.h"

#include "update/Manifest.h"
#include "update/UpdateServer.h"

#include <iostream>
#include <sodium.h>

namespace orvanetool
{
namespace
{
constexpr int kListLimitBytes = 1048576;
}

int fail (const juce::String& message, int code)
{
    std::cerr << "orvane-update: " << message << std::endl;
    return code;
}

bool readKeyFile (const juce::File& file, void* key, size_t size)
{
    juce::MemoryBlock bytes;

    // Surrounding whitespace such as a trailing newline is trimmed before decoding, and a key of
    // any other decoded length is refused.
    if (!orvane::update::core_detail::decodeBase64 (file.loadFileAsString().trim(), bytes) || bytes.getSize() != size)
        return false;

    bytes.copyTo (key, 0, size);
    sodium_memzero (bytes.getData(), bytes.getSize());
    return true;
}

int signPayload (const juce::MemoryBlock& payload, const juce::File& secretFile, const juce::File& envelopeFile,
                 bool keyForTesting, const std::function<juce::String (const orvane::update::Manifest&)>& vet)
{
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    orvane::update::PublicKey publicKey{};

    if (!readKeyFile (secretFile, seed, sizeof (seed)))
        return fail (secretFile.getFullPathName() + " is not a secret key made by keygen");

    // The full secret key is rebuilt from the seed, so its public half can be compared with the
    // compiled-in key before anything is signed.
    crypto_sign_seed_keypair (publicKey.data(), secretKey, seed);
    sodium_memzero (seed, sizeof (seed));

    // A list under any other key verifies nowhere: every plug-in in the field would stop finding updates.
    if (publicKey != orvane::update::kUpdatePublicKey)
    {
        if (!keyForTesting)
        {
            sodium_memzero (secretKey, sizeof (secretKey));
            return fail (secretFile.getFullPathName() +
                         " is not the key compiled into the plug-in, which would refuse this list; nothing was "
                         "written");
        }

        std::cerr << "orvane-update: WARNING: --key-for-testing: signing with a key that is NOT the plug-in's "
                     "own.\norvane-update: WARNING: no released plug-in accepts this list; never publish it."
                  << std::endl;
    }

    // The signature covers the format line as well as the payload, so a verifier must rebuild the
    // same prefix. The envelope's payload field carries the payload without it.
    juce::MemoryOutputStream message;
    message << orvane::update::kManifestFormat << "\n";
    message.write (payload.getData(), payload.getSize());

    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached (signature, nullptr, static_cast<const unsigned char*> (message.getData()),
                          message.getDataSize(), secretKey);
    sodium_memzero (secretKey, sizeof (secretKey));

    // The var built from this pointer takes ownership of the DynamicObject.
    auto* envelope = new juce::DynamicObject();
    envelope->setProperty ("format", orvane::update::kManifestFormat);
    envelope->setProperty ("payload", juce::Base64::toBase64 (payload.getData(), payload.getSize()));
    envelope->setProperty ("signature", juce::Base64::toBase64 (signature, sizeof (signature)));
    const auto text = juce::JSON::toString (juce::var (envelope)) + "\n";

    // Publishing a list that every plug-in refuses would silently stop all update checks.
    const auto opened = orvane::update::openManifest (text, publicKey);

    if (opened.refusal != orvane::update::Refusal::none)
        return fail ("the plug-in would refuse this list (" + opened.message + "); nothing was written");

    if (const auto fault = vet != nullptr ? vet (opened.manifest) : juce::String(); fault.isNotEmpty())
        return fail ("the list is wrong (" + fault + "); nothing was written");

    // The plug-in stops reading a reply at this size.
    if (text.getNumBytesAsUTF8() > static_cast<size_t> (kListLimitBytes))
        return fail ("the plug-in would refuse this list (it is larger than " + juce::String (kListLimitBytes) +
                     " bytes); nothing was written");

    // A default-constructed File means no path was given, so the list goes to standard output.
    if (envelopeFile == juce::File())
        std::cout << text << std::flush;
    else if (!envelopeFile.replaceWithText (text, false, false, "\n"))
        return fail ("could not write " + envelopeFile.getFullPathName());

    return kOk;
}

} // namespace orvanetool
