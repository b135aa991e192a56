#pragma once

#include "update/Signature.h"
#include "update/Version.h"

#include <juce_core/juce_core.h>

#include <map>

namespace orvane::update
{

/** One downloadable installer of a release. */
struct Installer
{
    juce::String url;
    juce::int64 size = 0;
    juce::String sha256; // 64 lower-case hexadecimal digits
    juce::String minOs;  // empty when the installer runs on any system
};

/** The newest release of one product. */
struct Release
{
    juce::String id;
    juce::String name;
    juce::String notes;
    juce::String page; // empty or https
    Version version;
    std::map<juce::String, Installer> platforms;
};

/** A verified update list. */
struct Manifest
{
    juce::String issued;
    juce::StringArray allowedHosts;
    std::map<juce::String, Release> products;
};

enum class Refusal
{
    none = 0,
    notAManifest = 1,
    notSigned = 2,
    badSignature = 3,
    badContent = 4
};

/** What openManifest made of a reply: the manifest counts only when refusal is none. */
struct Opened
{
    Refusal refusal = Refusal::none;
    juce::String message;
    Manifest manifest;
};

/** The format line of the envelope; it is also the first line of the signed message. */
inline constexpr const char* kManifestFormat = "orvane-update-manifest/1";

/** Parses and verifies a signed update list. Nothing of the payload is read before its signature verifies, and a
    list with any fault is refused whole. */
Opened openManifest (const juce::String& text, const PublicKey& publicKey);

/** The same for a reply's bytes as the server sent them. A list is UTF-8; any other bytes are no list (JUCE's
    decoder would read past the end of a reply cut inside a character). */
Opened openManifest (const juce::MemoryBlock& reply, const PublicKey& publicKey);

namespace core_detail
{
Opened refuse (Refusal refusal, const juce::String& message);

/** Exactly 64 characters from "0123456789abcdef". */
bool isHex64 (const juce::String& text);

/** Standard Base64 (RFC 4648 alphabet, "=" padding, no white space); false for anything else. */
bool decodeBase64 (const juce::String& text, juce::MemoryBlock& bytes);
} // namespace core_detail

} // namespace orvane::update
