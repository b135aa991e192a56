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

    /** False when arrays and objects nest deeper than the limit. */
    static bool jsonNestingWithin (const juce::String& text, int limit = maximumNesting);

    /** False when elements nest deeper than the limit, and for what JUCE's reader cannot take safely and nothing
        of ours ever writes: a document type (its entities would expand recursively), a processing instruction
        after the root has begun (the reader loops forever on one followed by text), or a "<" inside an attribute
        value (XML forbids it; a quote the reader does not take for a value could hide either of the others). */
    static bool xmlNestingWithin (const juce::String& text, int limit = maximumNesting);

    /** False when an "&" outside comments and CDATA does not start a whole reference ("&amp;", "&#38;",
        "&#x26;"): JUCE's reader steps past the end of text that stops inside "&#x", into whatever memory follows. */
    static bool xmlReferencesWellFormed (const juce::String& text);

    /** JUCE's JSON reader behind the nesting limit. */
    static juce::Result parseJson (const juce::String& text, juce::var& result);

    /** JUCE's XML reader behind the nesting limit and the reference check; nothing for text that is too deep,
        cut short or not XML. An attribute written twice keeps only its first value, the one every lookup reads;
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
