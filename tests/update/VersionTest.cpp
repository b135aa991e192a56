/*
 * Tests Version::parse, Version::compare and osVersionFromName, each against a table of inputs and
 * expected results. textOf turns an absent result into the word none, so both outcomes compare as
 * text.
 */
#include "update/Version.h"

#include <gtest/gtest.h>

using orvane::update::osVersionFromName;
using orvane::update::Version;

namespace
{
juce::String textOf (const std::optional<Version>& v)
{
    return v ? v->toString() : juce::String ("none");
}
} // namespace

// Parsing trims whitespace, drops one leading v or V and leading zeros, and accepts one to four
// dot-separated numbers; a six-digit part passes but a seven-digit one is refused, as are
// suffixes, empty parts, inner spaces and signs.
TEST (VersionTest, ParseReadsOnlyReleaseNumbers)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"1.2", "1.2"},        {"v1.2", "1.2"},     {" \tV1.2 \n", "1.2"},
        {"01.2", "1.2"},       {"0", "0"},          {"999999.0.0.1", "999999.0.0.1"},
        {"1.2.3.4.5", "none"}, {"1234567", "none"}, {"1.2-beta", "none"},
        {"1..2", "none"},      {".1", "none"},      {"1.", "none"},
        {"", "none"},          {"v", "none"},       {"vv1", "none"},
        {"1. 2", "none"},      {"-1", "none"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (textOf (Version::parse (c.text)), c.expected) << "'" << c.text << "'";
}

TEST (VersionTest, CompareGoesPartByPartWithMissingPartsAsZero)
{
    const struct
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.0", "1.0.0", 0}, {"1.0.1", "1.0", 1},     {"1.0", "1.0.1", -1}, {"2", "10", -1},
        {"1.10", "1.9", 1},  {"1.0.1", "1.0.1.0", 0}, {"3.0.0.1", "3", 1},
    };

    for (const auto& c : cases)
        EXPECT_EQ (Version::parse (c.a)->compare (*Version::parse (c.b)), c.expected) << c.a << " vs " << c.b;
}

// The last space-separated piece that begins with a digit must parse whole: in macOS 14 beta that
// is 14, while Foo 12a gives nothing rather than falling back to an earlier piece.
TEST (VersionTest, SystemVersionIsTheLastPieceStartingWithADigit)
{
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Mac OSX 13.4.1", "13.4.1"},
        {"Mac OS X 10.15", "10.15"},
        {"Windows 10", "10"},
        {"macOS 14 beta", "14"},
        {"Linux", "none"},
        {"Foo 12a", "none"},
        {"", "none"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (textOf (osVersionFromName (c.name)), c.expected) << c.name;
}
