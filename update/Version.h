#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace orvane::update
{

/** A release number: 1 to 4 parts, each 0 … 999999. */
struct Version
{
    std::vector<int> parts;

    /** "v1.2", " 1.2 " and "01.2" all read as 1.2; anything else that is not digits and single dots is none. */
    static std::optional<Version> parse (const juce::String& text);

    /** -1, 0 or 1; missing parts count as 0, so 1.0 equals 1.0.0. */
    int compare (const Version& other) const noexcept;

    juce::String toString() const;
};

/** The version inside an operating-system name such as "Mac OSX 13.4.1": the last piece that starts with a digit. */
std::optional<Version> osVersionFromName (const juce::String& osName);

/** The running system's version, or none when the platform does not tell. On Linux it is the version of the GNU C
    library (glibc), since that decides whether a build runs there. */
std::optional<Version> thisOsVersion();

} // namespace orvane::update
