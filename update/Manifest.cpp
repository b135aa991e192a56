/*
 * Turns a server reply into a Manifest only after the envelope's "format", base64 "payload" and
 * "signature" check out, the signature verifies over the format line plus the decoded payload, and
 * every product and installer entry passes its checks. Each stage refuses with its own Refusal
 * code: notAManifest for the envelope, notSigned and badSignature for the signature, badContent
 * for the payload. The first fault returns at once, so a partly filled manifest is never returned.
 * core_detail holds the strict Base64 and hex checks that the other functions build on.
 */
#include "update/Manifest.h"

#include "update/UrlAllowed.h"

#include "client/hw/processor/HwOutsideText.h"

namespace orvane::update
{
namespace
{
// 4294967296 bytes is 4 GiB, the largest installer size accepted.
constexpr juce::int64 kMaxInstallerSize = 4294967296;

juce::DynamicObject* parseObject (const juce::String& text, juce::var& holder)
{
    // The same bounded reader as every other text from outside: nesting, digit runs and stray signs are checked
    // before JUCE's recursive reader sees the reply.
    if (hw::OutsideText::parseJson (text, holder).failed())
        return nullptr;
    return holder.getDynamicObject();
}

// Numbers are turned into text, so "version": 2 gives "2"; booleans, arrays, objects and missing
// keys give empty.
juce::String textOf (const juce::var& object, const char* key)
{
    const auto& v = object[key];

    if (v.isString() || v.isInt() || v.isInt64() || v.isDouble())
        return v.toString();

    return {};
}

// A value written with a fraction, such as 12.0, is read as a double and does not count.
bool isJsonInteger (const juce::var& v)
{
    return v.isInt() || v.isInt64();
}

// Non-strings, empty strings and any host with a capital letter are dropped without refusing the
// list.
juce::StringArray allowedHostsOf (const juce::var& list)
{
    juce::StringArray hosts;

    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            if (entry.isString())
                if (const auto host = entry.toString(); host.isNotEmpty() && host == host.toLowerCase())
                    hosts.add (host);

    return hosts;
}

Opened refuseContent (const juce::String& message)
{
    return core_detail::refuse (Refusal::badContent, message);
}
} // namespace

namespace core_detail
{
Opened refuse (Refusal refusal, const juce::String& message)
{
    Opened opened;
    opened.refusal = refusal;
    opened.message = message;
    return opened;
}

bool isHex64 (const juce::String& text)
{
    // Upper-case digits are refused, so a stored hash compares directly with sha256Of's lower-case
    // output.
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

bool decodeBase64 (const juce::String& text, juce::MemoryBlock& bytes)
{
    const auto length = text.length();

    // No white space and no URL-safe "-" or "_" pass the alphabet check.
    if (length % 4 != 0 || !text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
        return false;

    // Padding only closes the last group: "xx==" or "xxx=".
    const auto firstPad = text.indexOfChar ('=');

    // For length 8, "=" may first appear only at 6 or 7, and at 6 the last character must also be
    // "="; "ab=c" is refused.
    if (firstPad >= 0 && (firstPad < length - 2 || (firstPad == length - 2 && text[length - 1] != '=')))
        return false;

    // With false the block is written from its start rather than appended to.
    juce::MemoryOutputStream out (bytes, false);
    return juce::Base64::convertFromBase64 (out, text);
}
} // namespace core_detail

Opened openManifest (const juce::MemoryBlock& reply, const PublicKey& publicKey)
{
    const auto text = hw::OutsideText::fromStrictUtf8 (static_cast<const char*> (reply.getData()), reply.getSize());
    // Bytes that are not valid UTF-8 are refused the same way as a reply that is not a manifest.
    if (!text)
        return core_detail::refuse (Refusal::notAManifest, "not a Orvane update manifest");
    return openManifest (*text, publicKey);
}

Opened openManifest (const juce::String& text, const PublicKey& publicKey)
{
    using core_detail::refuse;

    juce::var envelope;

    if (parseObject (text, envelope) == nullptr || textOf (envelope, "format") != kManifestFormat)
        return refuse (Refusal::notAManifest, "not a Orvane update manifest");

    // Checked with isString, not textOf, because textOf would accept a number.
    if (!envelope["payload"].isString())
        return refuse (Refusal::notAManifest, "not a Orvane update manifest");

    const auto signatureText = textOf (envelope, "signature");

    if (signatureText.isEmpty())
        return refuse (Refusal::notSigned, "the update list is not signed");

    juce::MemoryBlock payload;

    if (!core_detail::decodeBase64 (envelope["payload"].toString(), payload) || payload.isEmpty())
        return refuse (Refusal::notAManifest, "the update list's payload is not base64");

    juce::MemoryBlock signatureBlock;

    // 64 bytes encode to 88 characters ending in "==".
    if (!core_detail::decodeBase64 (signatureText, signatureBlock) || signatureBlock.getSize() != 64)
        return refuse (Refusal::badSignature, "the update list's signature is malformed");

    SignatureBytes signature{};
    signatureBlock.copyTo (signature.data(), 0, signature.size());

    juce::MemoryOutputStream message;
    // The signed message is the format line, a newline, then the raw payload bytes, so a signature
    // over the payload alone does not verify.
    message << kManifestFormat << "\n";
    message.write (payload.getData(), payload.getSize());

    if (!signatureVerifies (signature, publicKey, message.getData(), message.getDataSize()))
        return refuse (Refusal::badSignature, "the update list's signature does not verify");

    const auto* payloadChars = static_cast<const char*> (payload.getData());
    const auto payloadSize = static_cast<int> (payload.getSize());
    juce::var content;

    // The payload is checked as UTF-8 before decoding; schema must be the JSON integer 1, so "1"
    // or 1.0 is refused.
    if (!juce::CharPointer_UTF8::isValidString (payloadChars, payloadSize) ||
        parseObject (juce::String::fromUTF8 (payloadChars, payloadSize), content) == nullptr ||
        !isJsonInteger (content["schema"]) || static_cast<juce::int64> (content["schema"]) != 1)
        return refuseContent ("unknown update list schema");

    Manifest manifest;
    manifest.issued = textOf (content, "issued");
    manifest.allowedHosts = allowedHostsOf (content["allowed_hosts"]);

    // A list whose hosts were all dropped above is refused here.
    if (manifest.allowedHosts.isEmpty())
        return refuseContent ("the update list names no download hosts");

    auto* products = content["products"].getDynamicObject();

    if (products == nullptr)
        return refuseContent ("the update list has no products");

    for (const auto& productEntry : products->getProperties())
    {
        const auto key = productEntry.name.toString();
        const auto& product = productEntry.value;

        Release release;
        release.id = key;
        release.name = textOf (product, "name");
        release.notes = textOf (product, "notes");
        release.page = textOf (product, "page");
        const auto version = Version::parse (textOf (product, "version"));

        if (release.name.isEmpty() || !version)
            return refuseContent (key + ": no name or version");

        release.version = *version;

        // The page is optional, but when present it must be https.
        if (release.page.isNotEmpty() && !release.page.startsWith ("https://"))
            return refuseContent (key + ": the page is not https");

        auto* platforms = product["platforms"].getDynamicObject();

        if (platforms == nullptr)
            return refuseContent (key + ": no platforms");

        for (const auto& platformEntry : platforms->getProperties())
        {
            const auto platformKey = platformEntry.name.toString();
            const auto& entry = platformEntry.value;
            const auto label = key + " " + platformKey;

            Installer installer;
            installer.url = textOf (entry, "url");
            installer.sha256 = textOf (entry, "sha256");
            installer.minOs = textOf (entry, "min_os");
            // A missing or non-integer size becomes 0 and fails the range check below.
            installer.size = isJsonInteger (entry["size"]) ? static_cast<juce::int64> (entry["size"]) : 0;

            // Each installer URL is checked against the hosts named in this same signed list.
            if (!urlAllowed (installer.url, manifest.allowedHosts))
                return refuseContent (label + ": the installer is not https on an allowed host");

            // Sizes from 1 byte to 4 GiB inclusive are accepted.
            if (installer.size < 1 || installer.size > kMaxInstallerSize)
                return refuseContent (label + ": no size");

            if (!core_detail::isHex64 (installer.sha256))
                return refuseContent (label + ": no sha256");

            // min_os is optional, but when present it must parse as a Version.
            if (installer.minOs.isNotEmpty() && !Version::parse (installer.minOs))
                return refuseContent (label + ": min_os is not a version");

            release.platforms[platformKey] = installer;
        }

        manifest.products[key] = release;
    }

    // The default refusal is none with an empty message, which marks success.
    Opened opened;
    opened.manifest = std::move (manifest);
    return opened;
}

} // namespace orvane::update
