// The signed update list. A first byte of 0 hands the rest over as the envelope the server sent; anything else
// signs the rest as the payload with a key made for this run, so the payload reader behind the signature check
// is reached too.
#include "FuzzSupport.h"
#include "update/Manifest.h"

#include <sodium.h>

namespace
{
struct Key
{
    Key()
    {
        if (sodium_init() < 0)
            zqfuzz::fail ("libsodium could not start");
        crypto_sign_keypair (publicKey.data(), secretKey);
    }

    orvane::update::PublicKey publicKey{};
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES]{};
};

juce::String base64 (const void* data, size_t size)
{
    return juce::Base64::toBase64 (data, size);
}
void checkVerdict (const orvane::update::Opened& opened)
{
    if ((opened.refusal == orvane::update::Refusal::none) != opened.message.isEmpty())
        zqfuzz::fail ("a verdict that contradicts its message");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    zqfuzz::initialiseJuce();
    static const Key key;
    if (size < 1)
        return 0;

    if (data[0] == 0)
    {
        // The reply's bytes, as the checker hands them over.
        checkVerdict (orvane::update::openManifest (juce::MemoryBlock (data + 1, size - 1), key.publicKey));
        return 0;
    }

    juce::String envelope;
    {
        juce::MemoryOutputStream message;
        message << orvane::update::kManifestFormat << "\n";
        message.write (data + 1, size - 1);
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, static_cast<const unsigned char*> (message.getData()),
                              message.getDataSize(), key.secretKey);
        envelope = R"({"format":"orvane-update-manifest/1","payload":")" + base64 (data + 1, size - 1) +
                   R"(","signature":")" + base64 (signature, sizeof (signature)) + "\"}";
    }

    checkVerdict (orvane::update::openManifest (envelope, key.publicKey));
    return 0;
}
