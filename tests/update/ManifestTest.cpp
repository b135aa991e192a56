/*
 * Tests openManifest, which takes an update-list envelope: JSON with a format string, a Base64
 * payload and a Base64 Ed25519 signature. It checks the signature over the format string, a
 * newline and the payload bytes, then checks the payload's schema, hosts, products and installers.
 * TestKey signs with a fresh libsodium keypair, and good() makes each faulty payload from one
 * sound payload by replacing text, so each case changes one thing. A refused result must carry an
 * empty manifest, and an accepted one is compared through describe. A signature made by the
 * openssl tool and a seeded mutation run check that other signers work and that malformed input is
 * refused without a crash.
 */
#include "update/Manifest.h"
#include "update/UrlAllowed.h"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace orvane::update;

namespace
{
/** A reply body as the checker holds it, in a block of its own. */
juce::MemoryBlock hostileFile (const char* name)
{
    juce::MemoryBlock bytes;
    // Reads the fixture's bytes as they are, with no text decoding, so a reply that is not UTF-8
    // reaches the MemoryBlock overload of openManifest unchanged.
    juce::File (ZQ_SOURCE_DIR).getChildFile ("tests/fixtures/hostile").getChildFile (name).loadFileAsData (bytes);
    return bytes;
}

// 64 lower-case hex characters, the only form of sha256 the list accepts. The cases below show
// that upper case and 63 characters are both refused.
const juce::String kHex64 = juce::String::repeatedString ("0123456789abcdef", 4);

// The cases make each fault by replacing a literal substring of this text, such as the size 1000,
// the version or the host list, so every other field stays valid.
const juce::String kGoodPayload =
    R"({"schema":1,"issued":"2026-12-01T00:00:00Z","allowed_hosts":["dl.orvane.test"],"products":{"DiDed":)"
    R"({"name":"ZQ-T42 VCA Comp","version":"1.2","notes":"Faster meters.","page":"https://orvane.test/zq-t42",)"
    R"("platforms":{"mac-universal":{"url":"https://dl.orvane.test/zq-1.2.pkg","size":1000,"sha256":")" +
    kHex64 + R"(","min_os":"12"}}}}})";

juce::String base64 (const void* data, size_t size)
{
    return juce::Base64::toBase64 (data, size);
}

// Encodes the string's UTF-8 bytes, not its characters, so multi-byte text round-trips exactly.
juce::String base64 (const juce::String& text)
{
    return base64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** A throwaway signing key, made fresh for each test. */
struct TestKey
{
    // sodium_init must succeed before a keypair is made. A fresh pair per TestKey means that key
    // and otherKey never share a signing key.
    TestKey()
    {
        EXPECT_GE (sodium_init(), 0);
        crypto_sign_keypair (publicKey.data(), secretKey);
    }

    // Returns a detached signature of exactly crypto_sign_BYTES bytes, in Base64 as the envelope
    // carries it.
    juce::String signatureOf (const void* message, size_t size) const
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, static_cast<const unsigned char*> (message), size, secretKey);
        return base64 (signature, sizeof (signature));
    }

    juce::String signatureOf (const juce::String& message) const
    {
        return signatureOf (message.toRawUTF8(), message.getNumBytesAsUTF8());
    }

    // Signs the format string, a newline and the raw payload bytes. Because no string conversion
    // happens, a payload that is not valid UTF-8 can still be signed exactly.
    juce::String envelopeOfBytes (const juce::MemoryBlock& payload) const
    {
        juce::MemoryOutputStream message;
        message << kManifestFormat << "\n" << payload;
        return envelope (base64 (payload.getData(), payload.getSize()),
                         signatureOf (message.getData(), message.getDataSize()));
    }

    // The text form of the same signing: format line, newline, then the payload's UTF-8 bytes.
    juce::String envelopeOf (const juce::String& payload) const
    {
        return envelope (base64 (payload), signatureOf (juce::String (kManifestFormat) + "\n" + payload));
    }

    // Builds the envelope by plain concatenation, so a case can put any text, even invalid Base64
    // or an empty string, into either field.
    static juce::String envelope (const juce::String& payloadBase64, const juce::String& signatureBase64)
    {
        return R"({"format":"orvane-update-manifest/1","payload":")" + payloadBase64 + R"(","signature":")" +
               signatureBase64 + "\"}";
    }

    PublicKey publicKey{};
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES]{};
};

juce::String good (const char* from, const juce::String& to)
{
    return kGoodPayload.replace (from, to);
}

/** A readable summary of everything a manifest holds, to compare lists. */
juce::String describe (const Manifest& m)
{
    // Joins issued, the hosts, then every product and each of its platforms in map order. Two
    // manifests give the same text only when every field the reader kept agrees.
    juce::String s = m.issued + "|" + m.allowedHosts.joinIntoString (",");

    for (const auto& [key, r] : m.products)
    {
        s << "|" << key << ":" << r.id << "," << r.name << "," << r.notes << "," << r.page << ","
          << r.version.toString();

        for (const auto& [platform, i] : r.platforms)
            s << "|" << platform << ":" << i.url << "," << juce::String (i.size) << "," << i.sha256 << "," << i.minOs;
    }

    return s;
}
} // namespace

TEST (ManifestTest, RefusesEveryFaultWithItsMessage)
{
    const TestKey key;
    const TestKey otherKey;
    const auto goodEnvelope = key.envelopeOf (kGoodPayload);
    // The correct signature for the sound payload. Cases that swap in a different payload reuse
    // it, so the payload is the only thing wrong.
    const auto goodSignature = key.signatureOf (juce::String (kManifestFormat) + "\n" + kGoodPayload);
    // Base64 of count filled bytes: well-formed Base64 whose decoded length alone is wrong, such
    // as 63 or 65 where a signature needs 64.
    const auto signatureBytes = [] (size_t count)
    {
        juce::HeapBlock<char> bytes (count, true);
        return base64 (bytes.get(), count);
    };
    // The suffix shared by every installer-URL refusal. The platform key in front of it tells
    // which installer failed.
    const auto noHost = ": the installer is not https on an allowed host";

    // The cases follow the order of the reader's checks: envelope shape, signature present,
    // payload Base64, signature form and verification, then payload content. Where one payload has
    // two faults, as in "url checked before size", the earlier check names the refusal.
    const struct
    {
        const char* what;
        juce::String envelope;
        Refusal refusal;
        juce::String message;
    } cases[] = {
        {"not JSON", "hello", Refusal::notAManifest, "not a Orvane update manifest"},
        {"a JSON array", "[1,2]", Refusal::notAManifest, "not a Orvane update manifest"},
        {"wrong format", goodEnvelope.replace ("manifest/1", "manifest/2"), Refusal::notAManifest,
         "not a Orvane update manifest"},
        {"nesting deep enough to exhaust the stack", juce::String::repeatedString ("[", 200000), Refusal::notAManifest,
         "not a Orvane update manifest"},
        {"an integer longer than the reader can hold (found by fuzzing)",
         R"({"format":"orvane-update-manifest/1","payload":4444444444444444444444,"signature":"AAAA"})",
         Refusal::notAManifest, "not a Orvane update manifest"},
        {"a minus sign at the end, which the reader would follow past the text's end",
         R"({"format":"orvane-update-manifest/1","payload":-)", Refusal::notAManifest, "not a Orvane update manifest"},
        {"payload a number", R"({"format":"orvane-update-manifest/1","payload":5,"signature":"AAAA"})",
         Refusal::notAManifest, "not a Orvane update manifest"},
        {"no signature", R"({"format":"orvane-update-manifest/1","payload":"e30="})", Refusal::notSigned,
         "the update list is not signed"},
        {"empty signature", TestKey::envelope (base64 (kGoodPayload), ""), Refusal::notSigned,
         "the update list is not signed"},
        {"payload empty", TestKey::envelope ("", goodSignature), Refusal::notAManifest,
         "the update list's payload is not base64"},
        {"payload not Base64", TestKey::envelope ("e30*", goodSignature), Refusal::notAManifest,
         "the update list's payload is not base64"},
        {"payload with a line break", TestKey::envelope ("e30=\\ne30=", goodSignature), Refusal::notAManifest,
         "the update list's payload is not base64"},
        {"payload padded in the middle", TestKey::envelope ("e3==e30=", goodSignature), Refusal::notAManifest,
         "the update list's payload is not base64"},
        {"payload unpadded", TestKey::envelope ("e30", goodSignature), Refusal::notAManifest,
         "the update list's payload is not base64"},
        {"signature not Base64", TestKey::envelope (base64 (kGoodPayload), "!!!!"), Refusal::badSignature,
         "the update list's signature is malformed"},
        {"63-byte signature", TestKey::envelope (base64 (kGoodPayload), signatureBytes (63)), Refusal::badSignature,
         "the update list's signature is malformed"},
        {"65-byte signature", TestKey::envelope (base64 (kGoodPayload), signatureBytes (65)), Refusal::badSignature,
         "the update list's signature is malformed"},
        {"a changed payload byte", TestKey::envelope (base64 (good ("1000", "1001")), goodSignature),
         Refusal::badSignature, "the update list's signature does not verify"},
        {"signed without the format line", TestKey::envelope (base64 (kGoodPayload), key.signatureOf (kGoodPayload)),
         Refusal::badSignature, "the update list's signature does not verify"},
        {"signed by another key", otherKey.envelopeOf (kGoodPayload), Refusal::badSignature,
         "the update list's signature does not verify"},
        {"schema 2", key.envelopeOf (good (R"("schema":1)", R"("schema":2)")), Refusal::badContent,
         "unknown update list schema"},
        {"schema missing", key.envelopeOf (good (R"("schema":1,)", "")), Refusal::badContent,
         "unknown update list schema"},
        {"an array payload", key.envelopeOf ("[" + kGoodPayload + "]"), Refusal::badContent,
         "unknown update list schema"},
        {"a payload that is not UTF-8", key.envelopeOfBytes (juce::MemoryBlock ("\xff{}", 3)), Refusal::badContent,
         "unknown update list schema"},
        {"a deeply nested payload", key.envelopeOf (juce::String::repeatedString ("[", 200000)), Refusal::badContent,
         "unknown update list schema"},
        {"only upper-case hosts", key.envelopeOf (good (R"(["dl.orvane.test"])", R"(["DL.orvane.test","",7])")),
         Refusal::badContent, "the update list names no download hosts"},
        {"hosts not an array", key.envelopeOf (good (R"(["dl.orvane.test"])", R"("dl.orvane.test")")),
         Refusal::badContent, "the update list names no download hosts"},
        {"products not an object",
         key.envelopeOf (good (R"("products":{"DiDed":)", R"("products":[)").replace ("}}}}}", "}}}]}")),
         Refusal::badContent, "the update list has no products"},
        {"no name", key.envelopeOf (good (R"("name":"ZQ-T42 VCA Comp")", R"("name":"")")), Refusal::badContent,
         "DiDed: no name or version"},
        {"bad version", key.envelopeOf (good (R"("version":"1.2")", R"("version":"1.2-beta")")), Refusal::badContent,
         "DiDed: no name or version"},
        {"page not https", key.envelopeOf (good ("https://orvane.test/zq-t42", "http://orvane.test/zq-t42")),
         Refusal::badContent, "DiDed: the page is not https"},
        {"platforms not an object",
         key.envelopeOf (good (R"("platforms":{"mac-universal":)", R"("platforms":[)").replace ("}}}}}", "}]}}}")),
         Refusal::badContent, "DiDed: no platforms"},
        {"installer on another host", key.envelopeOf (good ("https://dl.orvane.test/", "https://evil.test/")),
         Refusal::badContent, juce::String ("DiDed mac-universal") + noHost},
        {"installer over http", key.envelopeOf (good ("https://dl.orvane.test/", "http://dl.orvane.test/")),
         Refusal::badContent, juce::String ("DiDed mac-universal") + noHost},
        {"url checked before size",
         key.envelopeOf (good ("https://dl.orvane.test/", "https://evil.test/").replace ("1000", "0")),
         Refusal::badContent, juce::String ("DiDed mac-universal") + noHost},
        {"size 0", key.envelopeOf (good ("1000", "0")), Refusal::badContent, "DiDed mac-universal: no size"},
        {"size 4294967297", key.envelopeOf (good ("1000", "4294967297")), Refusal::badContent,
         "DiDed mac-universal: no size"},
        {"size negative", key.envelopeOf (good ("1000", "-1000")), Refusal::badContent, "DiDed mac-universal: no size"},
        {"size 1000.0", key.envelopeOf (good ("1000", "1000.0")), Refusal::badContent, "DiDed mac-universal: no size"},
        {"size as text", key.envelopeOf (good ("1000", "\"1000\"")), Refusal::badContent,
         "DiDed mac-universal: no size"},
        {"upper-case sha256", key.envelopeOf (good (kHex64.toRawUTF8(), kHex64.toUpperCase())), Refusal::badContent,
         "DiDed mac-universal: no sha256"},
        {"short sha256", key.envelopeOf (good (kHex64.toRawUTF8(), kHex64.dropLastCharacters (1))), Refusal::badContent,
         "DiDed mac-universal: no sha256"},
        {"bad min_os", key.envelopeOf (good (R"("min_os":"12")", R"("min_os":"twelve")")), Refusal::badContent,
         "DiDed mac-universal: min_os is not a version"},
        {"the first bad platform in list order",
         key.envelopeOf (good (R"("platforms":{)", R"("platforms":{"win-x64":{"size":1},"aaa":{"size":2},)")),
         Refusal::badContent, juce::String ("DiDed win-x64") + noHost},
        {"the first bad product in list order, other products sound",
         key.envelopeOf (good (R"("products":{)", R"("products":{"Zed":{"version":"1"},"Alpha":{"name":"A"},)")),
         Refusal::badContent, "Zed: no name or version"},
    };

    for (const auto& c : cases)
    {
        // Every case opens with key's public key, so an envelope signed by otherKey fails
        // verification.
        const auto opened = openManifest (c.envelope, key.publicKey);
        EXPECT_EQ (opened.refusal, c.refusal) << c.what;
        EXPECT_EQ (opened.message, c.message) << c.what;
        // A refused list exposes nothing, no products and no hosts, even when part of its payload
        // was readable.
        EXPECT_TRUE (opened.manifest.products.empty() && opened.manifest.allowedHosts.isEmpty()) << c.what;
    }

    // The reply's bytes as the checker receives them: a list is UTF-8 and nothing else.
    const auto goodBytes = goodEnvelope.toStdString();
    const std::pair<juce::MemoryBlock, Refusal> replies[] = {
        {juce::MemoryBlock (goodBytes.data(), goodBytes.size()), Refusal::none},
        {hostileFile ("update-lists/utf16-reply.bin"), Refusal::notAManifest}, // found by fuzzing
        {juce::MemoryBlock ((goodBytes + "\xf0").data(), goodBytes.size() + 1), Refusal::notAManifest},
        {juce::MemoryBlock ("\xef\xbb\xbf{}", 5), Refusal::notAManifest},
        {juce::MemoryBlock(), Refusal::notAManifest},
    };
    for (const auto& [reply, refusal] : replies)
        EXPECT_EQ (openManifest (reply, key.publicKey).refusal, refusal) << reply.getSize() << " bytes";
}

TEST (ManifestTest, ReadsASoundList)
{
    const TestKey key;
    // Adds a product whose name and version are numbers and whose platforms are empty, raises the
    // size to 4294967296, and adds an upper-case host and a number to the host list.
    const auto payloadWithTwoProducts =
        good (R"(["dl.orvane.test"])", R"(["Upper.Case.Host","dl.orvane.test",3,"cdn.orvane.test"])")
            .replace ("1000", "4294967296")
            .replace (R"("products":{)", R"("products":{"Other":{"name":7,"version":2,"platforms":{}},)");

    // The expected strings show how a sound list is read. The upper-case host and the number 3 are
    // dropped while the other hosts stay. The numbers 7 and 2 are read as text. Size 4294967296 is
    // the largest accepted, since 4294967297 is refused above. An empty products object still
    // gives a valid list.
    const struct
    {
        const char* what;
        juce::String payload;
        const char* expected;
    } cases[] = {
        {"one product", kGoodPayload,
         "2026-12-01T00:00:00Z|dl.orvane.test|DiDed:DiDed,ZQ-T42 VCA Comp,Faster meters.,https://orvane.test/zq-t42,1.2"
         "|mac-universal:https://dl.orvane.test/zq-1.2.pkg,1000,0123456789abcdef0123456789abcdef0123456789abcdef"
         "0123456789abcdef,12"},
        {"largest size, numbers as text, hosts skipped", payloadWithTwoProducts,
         "2026-12-01T00:00:00Z|dl.orvane.test,cdn.orvane.test|DiDed:DiDed,ZQ-T42 VCA Comp,Faster meters.,"
         "https://orvane.test/zq-t42,1.2|mac-universal:https://dl.orvane.test/zq-1.2.pkg,4294967296,"
         "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef,12|Other:Other,7,,,2"},
        {"no products", R"({"schema":1,"allowed_hosts":["dl.orvane.test"],"products":{}})", "|dl.orvane.test"},
    };

    for (const auto& c : cases)
    {
        // Each payload is signed with the same key it is opened with, so only the content rules
        // decide the outcome.
        const auto opened = openManifest (key.envelopeOf (c.payload), key.publicKey);
        EXPECT_EQ (opened.refusal, Refusal::none) << c.what << ": " << opened.message;
        EXPECT_EQ (opened.message, "") << c.what;
        EXPECT_EQ (describe (opened.manifest), c.expected) << c.what;
    }
}

TEST (ManifestTest, AcceptsAListSignedWithAStandardEd25519Tool)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto dir = folder.getFile();
    // Runs a command and counts it as done only if it exits with 0 within 20 s. Its stderr is
    // captured, not printed.
    const auto run = [] (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        return process.start (command, juce::ChildProcess::wantStdErr) && process.waitForProcessToFinish (20000) &&
               process.getExitCode() == 0;
    };

    const auto message = juce::String (kManifestFormat) + "\n" + kGoodPayload;
    ASSERT_TRUE (dir.getChildFile ("message").replaceWithData (message.toRawUTF8(), message.getNumBytesAsUTF8()));
    ASSERT_TRUE (
        run ({"openssl", "genpkey", "-algorithm", "ed25519", "-out", dir.getChildFile ("key.pem").getFullPathName()}));
    // Exports the public key as DER so that its raw 32 bytes can be cut out below.
    ASSERT_TRUE (run ({"openssl", "pkey", "-in", dir.getChildFile ("key.pem").getFullPathName(), "-pubout", "-outform",
                       "DER", "-out", dir.getChildFile ("public.der").getFullPathName()}));
    // -rawin signs the message bytes directly, which Ed25519 in openssl requires. The message is
    // the same format-line-plus-payload text that TestKey signs.
    ASSERT_TRUE (run (
        {"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", dir.getChildFile ("key.pem").getFullPathName(), "-in",
         dir.getChildFile ("message").getFullPathName(), "-out", dir.getChildFile ("signature").getFullPathName()}));

    juce::MemoryBlock der, signature;
    ASSERT_TRUE (dir.getChildFile ("public.der").loadFileAsData (der));
    ASSERT_TRUE (dir.getChildFile ("signature").loadFileAsData (signature));
    ASSERT_EQ (der.getSize(), 44u); // the key's algorithm header, then the 32 key bytes
    PublicKey publicKey{};
    // The key starts at offset 12: 44 DER bytes minus 32 key bytes leaves a 12-byte header.
    der.copyTo (publicKey.data(), 12, publicKey.size());

    const auto signatureText = base64 (signature.getData(), signature.getSize());
    EXPECT_EQ (openManifest (TestKey::envelope (base64 (kGoodPayload), signatureText), publicKey).refusal,
               Refusal::none);
    // The same signature over a payload whose version changed from 1.2 to 9.2 must fail, so
    // verification covers the payload bytes.
    EXPECT_EQ (openManifest (TestKey::envelope (base64 (good ("1.2", "9.2")), signatureText), publicKey).message,
               "the update list's signature does not verify");
}

TEST (ManifestTest, RandomAndMutatedListsNeverCrashAndOnlySignedOnesPass)
{
    const TestKey key;
    const auto goodEnvelope = key.envelopeOf (kGoodPayload);
    const auto expected = describe (openManifest (goodEnvelope, key.publicKey).manifest);
    // A fixed seed draws the same edits on every run, so a failure can be reproduced.
    juce::Random random (20261213);

    // Applies one to four random edits, each of which replaces, inserts or deletes one character.
    // The alphabet mixes JSON punctuation, hex digits, Base64 symbols, a backslash, a control
    // character and a non-ASCII letter.
    const auto mutate = [&random] (juce::String text)
    {
        const auto alphabet = juce::String ("{}[]\":,0123456789abcdefABC+/=-. \\\x01") + juce::juce_wchar (0xe9);

        for (int edits = 1 + random.nextInt (4); --edits >= 0;)
        {
            // length() + 1 positions let an edit land after the last character as well.
            const auto at = random.nextInt (text.length() + 1);
            const auto c = juce::String::charToString (alphabet[random.nextInt (alphabet.length())]);

            switch (random.nextInt (3))
            {
                case 0:
                    text = text.replaceSection (at, 1, c);
                    break;
                case 1:
                    text = text.replaceSection (at, 0, c);
                    break;
                default:
                    text = text.replaceSection (at, 1, "");
                    break;
            }
        }

        return text;
    };

    for (int i = 0; i < 3000; ++i)
    {
        // A changed envelope either still carries the very same signed list or is refused.
        const auto opened = openManifest (mutate (goodEnvelope), key.publicKey);

        // A mutated envelope that still passes, for example after a space was inserted between
        // JSON tokens, must give the very same list.
        if (opened.refusal == Refusal::none)
        {
            EXPECT_EQ (describe (opened.manifest), expected);
        }

        // Signed nonsense is read without harm, and what passes keeps every rule of a sound list.
        const auto signedOpened = openManifest (key.envelopeOf (mutate (kGoodPayload)), key.publicKey);

        for (const auto& [productKey, release] : signedOpened.manifest.products)
        {
            EXPECT_TRUE (release.name.isNotEmpty());

            for (const auto& [platform, installer] : release.platforms)
            {
                EXPECT_TRUE (urlAllowed (installer.url, signedOpened.manifest.allowedHosts)) << installer.url;
                // The size range that the reader accepts: 1 to 4294967296 inclusive.
                EXPECT_TRUE (installer.size >= 1 && installer.size <= 4294967296) << installer.size;
                EXPECT_TRUE (core_detail::isHex64 (installer.sha256)) << installer.sha256;
            }
        }

        // Random text is never a list.
        juce::String noise;

        // Up to 299 characters, each with a code point from 1 to 0x2ff, since nextInt(0x2ff) gives
        // 0 to 0x2fe.
        for (int n = random.nextInt (300); --n >= 0;)
            noise += juce::juce_wchar (1 + random.nextInt (0x2ff));

        // Random text must always be refused, whatever the reason given.
        EXPECT_NE (openManifest (noise, key.publicKey).refusal, Refusal::none);
    }
}
