/*
 * Parses, compares and prints release numbers, and reads the running system's version so a verdict
 * can test an installer's minimum.
 */
#include "update/Version.h"

#if JUCE_LINUX
#include <gnu/libc-version.h>
#endif

namespace orvane::update
{

std::optional<Version> Version::parse (const juce::String& text)
{
    auto t = text.trim();

    if (t.startsWithChar ('v') || t.startsWithChar ('V'))
        t = t.substring (1);

    // Refusing empty text, signs, letters, and leading, trailing or doubled dots means every token
    // split out below is a non-empty run of digits.
    if (t.isEmpty() || !t.containsOnly ("0123456789.") || t.startsWithChar ('.') || t.endsWithChar ('.') ||
        t.contains (".."))
        return std::nullopt;

    const auto pieces = juce::StringArray::fromTokens (t, ".", {});

    if (pieces.size() > 4)
        return std::nullopt;

    Version v;

    for (const auto& piece : pieces)
    {
        // At most six digits keeps each part at or below 999999, so getIntValue cannot overflow.
        // Leading zeros vanish, so "01" becomes 1.
        if (piece.length() > 6)
            return std::nullopt;

        v.parts.push_back (piece.getIntValue());
    }

    return v;
}

int Version::compare (const Version& other) const noexcept
{
    const auto count = std::max (parts.size(), other.parts.size());

    for (size_t i = 0; i < count; ++i)
    {
        const auto a = i < parts.size() ? parts[i] : 0;
        const auto b = i < other.parts.size() ? other.parts[i] : 0;

        if (a != b)
            return a < b ? -1 : 1;
    }

    return 0;
}

juce::String Version::toString() const
{
    juce::StringArray pieces;

    for (auto part : parts)
        pieces.add (juce::String (part));

    // Prints the parsed parts only, so "v01.2" prints as "1.2".
    return pieces.joinIntoString (".");
}

std::optional<Version> osVersionFromName (const juce::String& osName)
{
    const auto pieces = juce::StringArray::fromTokens (osName, " ", {});

    // Scans from the last word back and stops at the first word starting with a digit. For
    // example, "Mac OSX 13.4.1" gives 13.4.1. If that word fails to parse, the result is none;
    // earlier words are not tried.
    for (int i = pieces.size(); --i >= 0;)
        if (juce::CharacterFunctions::isDigit (pieces[i][0]))
            return Version::parse (pieces[i]);

    return std::nullopt;
}

std::optional<Version> thisOsVersion()
{
#if JUCE_LINUX
    // What decides whether a Linux build loads is the C library it was linked against, not the kernel: the
    // update list's min_os names the glibc version the binaries need.
    return Version::parse (gnu_get_libc_version());
#else
    return osVersionFromName (juce::SystemStats::getOperatingSystemName());
#endif
}

} // namespace orvane::update
