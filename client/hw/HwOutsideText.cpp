/*
 * Checks text that comes from outside before using it. A cheap scan measures JSON or XML nesting
 * depth and rejects overly deep documents before the library parser sees them. Numbers are read
 * only from a strict character set and must consume the whole string. Bounded conversions clamp
 * finite values into a range and return a fallback for NaN or infinity. parseJson and parseXml
 * call the scans with their default limit, and parseJson reports maximumNesting in its failure
 * message.
 */
#include "client/hw/HwOutsideText.h"

#include <cmath>

namespace orvane::hw
{

// Counts opening brackets outside string literals. For example, "[[1]]" with limit 1 reaches depth
// 2 and fails. Balance is not checked here; stray closers only lower the count, and JSON::parse
// rejects malformed text afterwards.
bool OutsideText::jsonNestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            // The escaped character is skipped, so \" inside a string does not end it.
            if (c == '\\' && !p.isEmpty())
                ++p;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{' || c == '[')
        {
            if (++depth > limit)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
    }
    return true;
}

bool OutsideText::xmlNestingWithin (const juce::String& text, int limit)
{
    // Counts conservatively: every "<" that opens anything but a comment, a CDATA section or a processing
    // instruction counts as an element, and only "</" and a tag ending in "/>" close one.
    int depth = 0;
    auto p = text.getCharPointer();

    // Moves p just past the terminator. An unterminated comment, CDATA section or processing
    // instruction moves p to the end, which ends the scan.
    auto skipPast = [&p] (const char* terminator)
    {
        const int at = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (at < 0)
        {
            p = p.findTerminatingNull();
            return;
        }
        p += at + (int) std::strlen (terminator);
    };

    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0)
        {
            skipPast ("-->");
            continue;
        }
        if (p.compareUpTo (juce::CharPointer_ASCII ("<![CDATA["), 9) == 0)
        {
            skipPast ("]]>");
            continue;
        }
        if (p.compareUpTo (juce::CharPointer_ASCII ("<!"), 2) == 0)
            return false; // a document type or entity declaration
        if (p.compareUpTo (juce::CharPointer_ASCII ("<?"), 2) == 0)
        {
            skipPast ("?>");
            continue;
        }

        ++p;
        const bool closing = *p == '/';

        // Walk to the end of the tag; ">" inside a quoted attribute value does not end it.
        juce::juce_wchar quote = 0, previous = 0;
        while (!p.isEmpty())
        {
            const auto c = p.getAndAdvance();
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
            else if (c == '<')
            {
                // Stepping back leaves the new '<' for the outer loop, so the unfinished tag and
                // the new one are each counted.
                --p; // a new tag starts before this one ended: count it on its own
                break;
            }
            if (!juce::CharacterFunctions::isWhitespace (c))
                previous = c;
        }

        // previous holds the last non-space character before '>', so "<a/>" and "<a />" add no
        // depth. "<a><b/></a>" peaks at 1.
        if (closing)
            --depth;
        else if (previous != '/' && ++depth > limit)
            return false;
    }
    return true;
}

juce::Result OutsideText::parseJson (const juce::String& text, juce::var& result)
{
    // Cleared first so a nesting failure leaves result void rather than holding an earlier value.
    result = juce::var();
    if (!jsonNestingWithin (text))
        return juce::Result::fail ("nested more than " + juce::String (maximumNesting) + " levels deep");
    return juce::JSON::parse (text, result);
}

std::unique_ptr<juce::XmlElement> OutsideText::parseXml (const juce::String& text)
{
    if (!xmlNestingWithin (text))
        return nullptr;
    return juce::XmlDocument::parse (text);
}

std::optional<double> OutsideText::number (const juce::String& text)
{
    const auto trimmed = text.trim();
    // The character filter rejects hex, "inf", "nan", commas and inner spaces before any parsing.
    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789.-+eE"))
        return std::nullopt;

    // JUCE's reader ignores the C locale's decimal separator, which a host may have changed.
    auto p = trimmed.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (p);
    // Leftover characters reject the whole text: "1-2" reads 1 and stops at '-', so it returns
    // nothing.
    if (!p.isEmpty() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<double> OutsideText::number (const juce::var& stored)
{
    if (stored.isString())
        return number (stored.toString());
    // Booleans count as numbers here: true reads as 1.0.
    if (stored.isInt() || stored.isInt64() || stored.isBool() || stored.isDouble())
    {
        const double value = stored;
        if (std::isfinite (value))
            return value;
    }
    return std::nullopt;
}

float OutsideText::boundedFloat (double value, float lo, float hi, float fallback) noexcept
{
    if (!std::isfinite (value))
        return fallback;
    return (float) juce::jlimit ((double) lo, (double) hi, value);
}

int OutsideText::boundedInt (double value, int lo, int hi, int fallback) noexcept
{
    if (!std::isfinite (value))
        return fallback;
    // Clamped as a double, then truncated toward zero: 3.9 with range 0..10 gives 3, and 1e12
    // clamps to hi first, so the int cast cannot overflow.
    return (int) juce::jlimit ((double) lo, (double) hi, value);
}

} // namespace orvane::hw
