#include "client/hw/processor/HwOutsideText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace orvane::hw
{
namespace
{
// JUCE's number readers overflow (undefined behaviour) on long digit runs: an exponent is read into an int and
// a JSON integer into an int64. No number of ours needs more digits than these.
constexpr int longestExponent = 4;
constexpr int longestDigitRun = 18;

/** Calls visit (c, rest) for each character of the text that is not inside a JSON string, the opening quotes
    included (for every character when strings are not skipped); false as soon as a visit returns false. */
template <typename Visit> bool visitOutsideStrings (const juce::String& text, bool skipJsonStrings, Visit&& visit)
{
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (c == '\\' && !p.isEmpty())
                ++p;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (skipJsonStrings && (c == '"' || c == '\''))
            quote = c;
        if (!visit (c, p))
            return false;
    }
    return true;
}

/** False when a run of digits is longer than a number of ours can be. Runs inside JSON strings are skipped when
    asked, as the reader does not take those as numbers.

    For JSON, also false when a minus sign outside a string is not followed by a digit: JUCE's reader takes the
    next character as the number's first digit without looking at it, so a text ending in "-" (or "-" and white
    space) is read on past its terminating null into whatever memory follows. */
bool digitRunsShort (const juce::String& text, bool skipJsonStrings)
{
    juce::juce_wchar beforeRun = 0, previous = 0;
    int run = 0;
    return visitOutsideStrings (text, skipJsonStrings,
                                [&] (juce::juce_wchar c, juce::String::CharPointerType rest)
                                {
                                    if (skipJsonStrings && c == '-')
                                    {
                                        while (juce::CharacterFunctions::isWhitespace (*rest))
                                            ++rest;
                                        if (!juce::CharacterFunctions::isDigit (*rest))
                                            return false;
                                    }
                                    if (c >= '0' && c <= '9')
                                    {
                                        if (run++ == 0)
                                            beforeRun = previous;
                                        const bool exponent = beforeRun == 'e' || beforeRun == 'E' ||
                                                              beforeRun == '+' || beforeRun == '-';
                                        if (run > (exponent ? longestExponent : longestDigitRun))
                                            return false;
                                    }
                                    else
                                        run = 0;
                                    previous = c;
                                    return true;
                                });
}
} // namespace

bool OutsideText::jsonNestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    return visitOutsideStrings (text, true,
                                [&] (juce::juce_wchar c, juce::String::CharPointerType)
                                {
                                    if (c == '{' || c == '[')
                                        return ++depth <= limit;
                                    if (c == '}' || c == ']')
                                        --depth;
                                    return true;
                                });
}

bool OutsideText::jsonMembersWithin (const juce::String& text)
{
    // Counted by their separators, per open container: JUCE's reader looks each object member up among the ones
    // before it. Run after the nesting check, so the stack stays short.
    std::vector<int> members (1, 0);
    return visitOutsideStrings (text, true,
                                [&] (juce::juce_wchar c, juce::String::CharPointerType)
                                {
                                    if (c == '{' || c == '[')
                                        members.push_back (0);
                                    else if (c == '}' || c == ']')
                                    {
                                        if (members.size() > 1)
                                            members.pop_back();
                                    }
                                    else if (c == ',')
                                        return ++members.back() < maximumMembers;
                                    return true;
                                });
}

namespace
{
struct XmlShape
{
    bool within = false;
    bool overCount = false; // more attributes, children or elements than the caps allow
    /** Just after the root element's end, when the walk found one and only white space and comments follow. */
    std::optional<juce::String::CharPointerType> rootEnd;
};

XmlShape scanXml (const juce::String& text, int limit)
{
    XmlShape shape;
    // Walks tags the way JUCE's reader does, erring towards counting more: every "<" that opens anything but a
    // comment, a CDATA section or a processing instruction counts as an element unless it ends in "/>" after
    // well-formed attributes; only "</" closes one. A quote counts only where an attribute value starts, as in
    // the reader. Where the reader parts from this walk (it takes the character after an attribute name without
    // "=" as well), it reads as text what this walk may take for a quoted value: so a value may hold no "<" at
    // all, as XML itself requires, and no quote can hide a tag or an instruction the reader would see.
    int depth = 0, elements = 0, attributesInAll = 0;
    std::vector<int> children (1, 0); // per open element, the document's level first
    bool inDocument = false;
    auto p = text.getCharPointer();

    auto skipPast = [&p] (const char* terminator)
    {
        const int at = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (at < 0)
            p = p.findTerminatingNull();
        else
            p += at + (int) std::strlen (terminator);
    };
    auto skipSpace = [&p]
    {
        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    };
    auto skipName = [&p]
    {
        while (juce::CharacterFunctions::isLetterOrDigit (*p) || *p == '_' || *p == '-' || *p == ':' || *p == '.')
            ++p;
    };

    auto endAtRoot = [&]
    {
        // After the root: white space and comments only, or the document is not whole.
        for (;;)
        {
            skipSpace();
            if (p.isEmpty())
                return true;
            if (p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) != 0)
                return false;
            const int at = p.indexOf (juce::CharPointer_ASCII ("-->"));
            if (at < 0)
                return false;
            p += at + 3;
        }
    };
    auto rootClosed = [&]
    {
        const auto end = p;
        if (endAtRoot())
            shape.rootEnd = end;
        shape.within = true;
        return shape;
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
            return shape; // a document type or entity declaration
        if (p.compareUpTo (juce::CharPointer_ASCII ("<?"), 2) == 0)
        {
            if (inDocument)
                return shape; // the reader loops forever on an instruction followed by text inside an element
            skipPast ("?>");
            continue;
        }
        if (p.compareUpTo (juce::CharPointer_ASCII ("</"), 2) == 0)
        {
            p += 2;
            if (depth > 0)
            {
                --depth;
                children.pop_back();
                if (depth == 0)
                {
                    skipPast (">");
                    return rootClosed();
                }
            }
            continue;
        }

        ++p;
        inDocument = true;
        if (++elements > OutsideText::maximumElements || ++children.back() > OutsideText::maximumChildren)
        {
            shape.overCount = true;
            return shape;
        }
        int attributes = 0;
        skipSpace();
        skipName();
        bool empty = false;
        for (;;)
        {
            skipSpace();
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                empty = true;
                break;
            }
            if (*p == '>')
            {
                ++p;
                break;
            }
            const auto nameStart = p;
            skipName();
            if (p == nameStart)
                break; // anything irregular: counted as an open element, scanning goes on from here
            skipSpace();
            if (*p != '=')
                break;
            if (++attributes > OutsideText::maximumAttributes || ++attributesInAll > OutsideText::maximumAttributesInAll)
            {
                shape.overCount = true;
                return shape;
            }
            ++p;
            skipSpace();
            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                break;
            ++p;
            while (!p.isEmpty() && *p != quote)
                if (*p++ == '<')
                    return shape; // never ours (writers escape it), and the one way a quote could hide a tag
            if (!p.isEmpty())
                ++p;
        }

        if (empty)
        {
            if (depth == 0)
                return rootClosed();
            continue;
        }
        if (++depth > limit)
            return shape;
        children.push_back (0);
    }
    shape.within = true; // cut short: the reader decides, and the root's end is missing
    return shape;
}
} // namespace

bool OutsideText::xmlNestingWithin (const juce::String& text, int limit)
{
    return scanXml (text, limit).within;
}

bool OutsideText::xmlTooLarge (const juce::String& text)
{
    return text.getNumBytesAsUTF8() > (size_t) maximumTextBytes || scanXml (text, maximumNesting).overCount;
}


bool OutsideText::xmlReferencesWellFormed (const juce::String& text)
{
    auto p = text.getCharPointer();
    auto skipPast = [&p] (const char* terminator)
    {
        const int at = p.indexOf (juce::CharPointer_ASCII (terminator));
        p = at < 0 ? p.findTerminatingNull() : p + at + (int) std::strlen (terminator);
    };
    // How many characters passing the test stand at p (p moves past them); -1 for more than the longest.
    auto runOf = [&p] (auto&& test, int longest)
    {
        int length = 0;
        for (; test (*p); ++p)
            if (++length > longest)
                return -1;
        return length;
    };
    auto isHex = [] (juce::juce_wchar c) { return juce::CharacterFunctions::getHexDigitValue (c) >= 0; };
    auto isDecimal = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    auto isNameChar = [] (juce::juce_wchar c)
    { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == '.'; };

    // "&" must start "&name;", "&#digits;" or "&#xhex;", as in any well-formed document and in all we write.
    // Comments and CDATA sections take "&" as it is.
    while (!p.isEmpty())
    {
        if (p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0)
            skipPast ("-->");
        else if (p.compareUpTo (juce::CharPointer_ASCII ("<![CDATA["), 9) == 0)
            skipPast ("]]>");
        else if (*p++ == '&')
        {
            int length = 0;
            if (*p == '#')
            {
                ++p;
                const bool hex = *p == 'x' || *p == 'X';
                if (hex)
                    ++p;
                length = hex ? runOf (isHex, 8) : runOf (isDecimal, 10);
            }
            else
                length = runOf (isNameChar, 32);
            if (length <= 0 || *p != ';')
                return false;
            ++p;
        }
    }
    return true;
}

juce::Result OutsideText::parseJson (const juce::String& text, juce::var& result)
{
    result = juce::var();
    if (text.getNumBytesAsUTF8() > (size_t) maximumTextBytes)
        return juce::Result::fail ("larger than " + juce::String (maximumTextBytes / 1024) + " KiB");
    if (!jsonNestingWithin (text))
        return juce::Result::fail ("nested more than " + juce::String (maximumNesting) + " levels deep");
    if (!jsonMembersWithin (text))
        return juce::Result::fail ("more than " + juce::String (maximumMembers) + " members in one object or array");
    if (!digitRunsShort (text, true))
        return juce::Result::fail ("a number that is malformed or has more digits than any number can use");
    return juce::JSON::parse (text, result);
}

namespace
{
/** The reader still returns an element for some text that was cut short; a whole document ends with its root's
    closing tag (or "/>" for a root without children), before any trailing comments. */
bool endsWithItsRoot (const juce::String& text, const juce::XmlElement& root)
{
    const auto trimmed = text.trimEnd();
    if (trimmed.endsWith ("</" + root.getTagName() + ">"))
        return true;
    return root.getFirstChildElement() == nullptr && trimmed.endsWith ("/>");
}

/** Attributes as every reader of ours can take them, throughout the tree:
    - JUCE's reader keeps every copy of an attribute written twice. Its lookups see the first, a value tree made
      from the element sees the last, and writing the tree out again keeps only the last: a value read one way
      would come back another after a save. Only the first copy of each is kept, as every lookup reads it.
    - A value tree made from XML decodes an attribute named "base64:…" as binary data and first allocates the
      size its text begins with, taken on trust ("-1.", or a number too long for an int, asks for 2^64 bytes and
      throws). Nothing of ours stores binary values, so no such attribute is ours: it is dropped. */
void tidyAttributes (juce::XmlElement& element)
{
    if (const int count = element.getNumAttributes(); count > 0)
    {
        std::vector<std::pair<juce::String, juce::String>> attributes;
        attributes.reserve ((size_t) count);
        std::set<juce::String> seen; // an element may carry thousands
        for (int i = 0; i < count; ++i)
            if (const auto& name = element.getAttributeName (i);
                !name.startsWith ("base64:") && seen.insert (name).second)
                attributes.emplace_back (name, element.getAttributeValue (i));
        if ((int) attributes.size() < count)
        {
            element.removeAllAttributes();
            for (const auto& [name, value] : attributes)
                element.setAttribute (name, value);
        }
    }
    for (auto* child : element.getChildIterator())
        tidyAttributes (*child); // the nesting is bounded before parsing
}
} // namespace

std::unique_ptr<juce::XmlElement> OutsideText::parseXml (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > (size_t) maximumTextBytes)
        return nullptr;
    const auto shape = scanXml (text, maximumNesting);
    if (!shape.within || !shape.rootEnd || !xmlReferencesWellFormed (text))
        return nullptr;
    auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr || !endsWithItsRoot (juce::String (text.getCharPointer(), *shape.rootEnd), *xml))
        return nullptr;
    tidyAttributes (*xml);
    return xml;
}

std::optional<juce::String> OutsideText::fromStrictUtf8 (const char* bytes, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    size_t i = 0;
    while (i < size && s[i] != 0)
    {
        const unsigned lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The ranges of well-formed sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
        size_t extra = 0;
        unsigned lo = 0x80, hi = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            lo = lead == 0xe0 ? 0xa0 : 0x80;
            hi = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            lo = lead == 0xf0 ? 0x90 : 0x80;
            hi = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return std::nullopt;

        if (size - i <= extra || s[i + 1] < lo || s[i + 1] > hi)
            return std::nullopt;
        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return std::nullopt;
        i += extra + 1;
    }
    if (i > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;
    return juce::String::fromUTF8 (bytes, (int) i);
}

std::optional<double> OutsideText::number (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789.-+eE") || !digitRunsShort (trimmed, false))
        return std::nullopt;

    // JUCE's reader ignores the C locale's decimal separator, which a host may have changed.
    auto p = trimmed.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (p);
    if (!p.isEmpty() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<double> OutsideText::number (const juce::var& stored)
{
    if (stored.isString())
        return number (stored.toString());
    if (stored.isInt() || stored.isInt64() || stored.isBool() || stored.isDouble())
    {
        const double value = stored;
        if (std::isfinite (value))
            return value;
    }
    return std::nullopt;
}

double OutsideText::leadingNumber (const juce::String& text)
{
    auto start = text.trimStart();
    int length = 0;
    while (length < start.length() && juce::String ("0123456789.-+eE").containsChar (start[length]))
        ++length;
    const auto prefix = start.substring (0, length);
    if (!digitRunsShort (prefix, false))
        return 0.0;
    auto p = prefix.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (p);
    return std::isfinite (value) ? value : 0.0;
}

juce::String OutsideText::cut (const juce::String& text, int maximumLength)
{
    return text.length() > maximumLength ? text.substring (0, maximumLength) : text;
}

juce::String OutsideText::forMessage (const juce::String& text, int maximumLength)
{
    juce::String out;
    int shown = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++shown)
    {
        if (shown == maximumLength)
            return out + juce::String::fromUTF8 ("\xe2\x80\xa6");
        const auto c = p.getAndAdvance();
        if (c == '\n')
            out << "\\n";
        else if (c == '\r')
            out << "\\r";
        else if (c == '\t')
            out << "\\t";
        else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            out << juce::String::charToString (c);
    }
    return out;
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
    return (int) juce::jlimit ((double) lo, (double) hi, value);
}

} // namespace orvane::hw
