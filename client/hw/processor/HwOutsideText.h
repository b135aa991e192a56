#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace orvane::hw
{

/** Readers for text that comes from outside the program: host state blobs, preset files, layout and theme
    documents. JUCE's XML and JSON readers recurse once per level (and so does destroying what they built), so
    the nesting is counted on the raw text first and nothing deeper than the limit is ever parsed. */
struct OutsideText
{
    static constexpr int maximumNesting = 64;

    // Counts bounded on the raw text before any parsing, far above anything of ours: a state holds about 20
    // elements and 60 attributes, its view section about 10 properties, its mappings at most one per parameter.
    // JUCE's element and value tree types look attributes up one by one, so a single element's work grows with
    // the square of its attributes; these keep that bounded.
    static constexpr int maximumAttributes = 256;          // per element
    static constexpr int maximumChildren = 2048;           // per element: a mapping for every controller of a channel table
    static constexpr int maximumElements = 4096;           // in a document
    static constexpr int maximumAttributesInAll = 8192;    // in a document
    static constexpr int maximumMembers = 4096;            // per JSON object or array
    static constexpr int maximumTextBytes = 1024 * 1024;   // a whole document, as UTF-8

    /** Stored names (preset names, tags, mapping fields, view texts) are cut to this many characters: a file
        name holds at most 255 bytes. */
    static constexpr int maximumNameLength = 1024;

    /** False when arrays and objects nest deeper than the limit. */
    static bool jsonNestingWithin (const juce::String& text, int limit = maximumNesting);

    /** False when an object or array holds more than maximumMembers. */
    static bool jsonMembersWithin (const juce::String& text);

    /** False when elements nest deeper than the limit, when an element has more attributes or children than the
        caps above or the document more elements or attributes in all, and for what JUCE's reader cannot take
        safely and nothing of ours ever writes: a document type (its entities would expand recursively), a
        processing instruction after the root has begun (the reader loops forever on one followed by text), or a
        "<" inside an attribute value (XML forbids it; a quote the reader does not take for a value could hide
        either of the others). */
    static bool xmlNestingWithin (const juce::String& text, int limit = maximumNesting);

    /** True when the text is larger than maximumTextBytes or an element or the document holds more than the caps
        allow: what parseXml refuses for its size rather than its form. */
    static bool xmlTooLarge (const juce::String& text);

    /** The text cut to at most maximumLength characters. */
    static juce::String cut (const juce::String& text, int maximumLength = maximumNameLength);

    /** Text from a file made fit to quote in a message: cut to maximumLength characters (an ellipsis marks the
        cut) with control characters shown escaped ("\n", "\x1b"). */
    static juce::String forMessage (const juce::String& text, int maximumLength = 64);

    /** False when an "&" outside comments and CDATA does not start a whole reference ("&amp;", "&#38;",
        "&#x26;"): JUCE's reader steps past the end of text that stops inside "&#x", into whatever memory follows. */
    static bool xmlReferencesWellFormed (const juce::String& text);

    /** JUCE's JSON reader behind the size cap, the nesting limit and the member cap. */
    static juce::Result parseJson (const juce::String& text, juce::var& result);

    /** JUCE's XML reader behind the size cap, the nesting and count limits and the reference check; nothing for
        text that is too large, too deep, cut short or not XML. After the root element only white space and
        comments may follow. An attribute written twice keeps only its first value, the one every lookup reads;
        attributes named "base64:…", which a value tree made from the XML would decode as binary data of any size
        the text claims, are dropped. */
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

    /** Text from bytes that must be UTF-8 in its one canonical form, up to the first null; nothing for anything
        else. JUCE's own check lets overlong forms through (0xC1 0xB2 for "r"), and its writer later copies only
        as many bytes as the decoded characters need: a name read that way is written back cut short, and the
        saved document no longer reads. */
    static std::optional<juce::String> fromStrictUtf8 (const char* bytes, size_t size);

    /** A stored value as a finite number, or nothing. Text must be a plain decimal number (digits, ".", signs and
        exponent, white space around it) read in full; "", "abc", "nan", "inf" and overflowing exponents give
        nothing. Numbers (int, double, bool) must be finite. */
    static std::optional<double> number (const juce::var& stored);
    static std::optional<double> number (const juce::String& text);

    /** The number a text starts with ("+10", "2x"), read safely; 0 when there is none or it is not finite. */
    static double leadingNumber (const juce::String& text);

    /** A number from a layout or theme file made safe to use: a non-finite value gives the fallback, anything
        else is clamped into lo … hi before it is converted. */
    static float boundedFloat (double value, float lo, float hi, float fallback) noexcept;
    static int boundedInt (double value, int lo, int hi, int fallback) noexcept;
};

} // namespace orvane::hw
