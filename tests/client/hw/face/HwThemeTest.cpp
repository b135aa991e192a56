/*
 * Tests how Theme reads its JSON text, resolves fonts and looks up tokens by name. Theme::fromJson
 * either returns the defaults or applies only the keys it knows. Unknown names under "colours" or
 * "sizes" go into warnings as "section.Name". The font cases check that loadBrandTypefaces must
 * run first, and that a set fontFamily takes precedence over the brand typefaces.
 */
#include "client/hw/face/HwTheme.h"
#include "unit/Unit.h"

#include <gtest/gtest.h>

#include <functional>

using orvane::hw::Theme;

TEST (Theme, ReadsThemeDocuments)
{
    struct Case
    {
        const char* name;
        juce::String text;
        juce::StringArray warnings;
        std::function<void (const Theme&)> check;
    };

    const Theme defaults;
    // Shared check for any text that yields nothing usable: the colours and corner stay at their
    // defaults and no font family is set.
    const auto allDefault = [&defaults] (const Theme& t)
    {
        EXPECT_EQ (t.accent, defaults.accent);
        EXPECT_EQ (t.card, defaults.card);
        EXPECT_FLOAT_EQ (t.corner, defaults.corner);
        EXPECT_TRUE (t.fontFamily.isEmpty());
    };

    // Each case gives the text, the exact warnings expected and a check; the "note" key in the
    // font case shows that an unknown top-level key yields no warning.
    const std::vector<Case> cases{
        {"empty text", "", {}, allDefault},
        {"white space", " \n\t ", {}, allDefault},
        {"invalid JSON", "{ \"colours\": ", {}, allDefault},
        {"six digits are opaque",
         R"({"colours": {"accent": "#F8A609"}})",
         {},
         [] (const Theme& t) { EXPECT_EQ (t.accent, juce::Colour (0xfff8a609u)); }},
        {"eight digits keep their alpha",
         R"({"colours": {"card": "#80112233", "rule": "##ff445566"}})",
         {},
         [] (const Theme& t)
         {
             EXPECT_EQ (t.card, juce::Colour (0x80112233u));
             // The doubled hash is still read, as the opaque colour 0xff445566.
             EXPECT_EQ (t.rule, juce::Colour (0xff445566u));
         }},
        {"four digits are transparent",
         R"({"colours": {"ink": "#ABCD"}})",
         {},
         [] (const Theme& t) { EXPECT_EQ (t.ink.getAlpha(), 0); }},
        {"names are case sensitive",
         R"({"colours": {"Accent": "#000000"}, "sizes": {"Corner": 1, "gutter": 3}})",
         {"colours.Accent", "sizes.Corner"},
         [&defaults] (const Theme& t)
         {
             EXPECT_EQ (t.accent, defaults.accent);
             // The unknown "Corner" is reported, but "gutter" in the same object is still applied,
             // so one bad key does not discard its section.
             EXPECT_FLOAT_EQ (t.gutter, 3.0f);
         }},
        {"font family and bold",
         R"({"font": {"family": "Serif Thing", "bold": false}, "note": "ignored"})",
         {},
         [] (const Theme& t)
         {
             EXPECT_EQ (t.fontFamily, "Serif Thing");
             EXPECT_FALSE (t.bold);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto theme = Theme::fromJson (c.text);
        EXPECT_EQ (theme.warnings, c.warnings);
        c.check (theme);
    }
}

TEST (Theme, ShippedThemeSetsTheAccentOnly)
{
    const auto theme = Theme::fromJson (dided::makeUnit().face.themeJson);
    EXPECT_TRUE (theme.warnings.isEmpty());
    EXPECT_EQ (theme.accent, juce::Colour (0xfff8a609u));
    // traceA ends up equal to accent, while card keeps the default value.
    EXPECT_EQ (theme.traceA, juce::Colour (0xfff8a609u));
    EXPECT_EQ (theme.card, Theme().card);
}

TEST (Theme, FontsFollowFamilyThenBrandTypefaces)
{
    Theme theme;
    // Without this call sansBold and condensedBold stay null, and font() cannot return the brand
    // faces.
    theme.loadBrandTypefaces();
    ASSERT_NE (theme.sansBold, nullptr);
    ASSERT_NE (theme.condensedBold, nullptr);
    EXPECT_EQ (theme.condensedFamily, "Roboto Condensed");
    EXPECT_EQ (theme.condensed->getName(), "Roboto Condensed");

    const auto brand = theme.font (13.0f, true);
    EXPECT_EQ (brand.getTypefaceName(), "DM Sans");
    EXPECT_EQ (brand.getTypefacePtr(), theme.sansBold);
    EXPECT_FLOAT_EQ (brand.getHeight(), 13.0f);
    EXPECT_EQ (theme.font (13.0f, false).getTypefacePtr(), theme.sans);

    // A named family takes over from the brand typefaces and carries the bold flag itself.
    theme.fontFamily = "Liberation Serif";
    const auto named = theme.font (20.0f, true);
    EXPECT_EQ (named.getTypefaceName(), "Liberation Serif");
    EXPECT_TRUE (named.isBold());
    EXPECT_FLOAT_EQ (named.getHeight(), 20.0f);

    // A fresh Theme has neither brand typefaces nor a family, so it falls back to the system
    // sans-serif.
    const auto fallback = Theme().font (11.0f, true);
    EXPECT_EQ (fallback.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (fallback.isBold());
}

TEST (Theme, TokenLookupIsExact)
{
    Theme theme;
    ASSERT_NE (theme.colour ("knobPointer"), nullptr);
    EXPECT_EQ (theme.colour ("knobPointer"), &theme.knobPointer);
    // Lookup is exact: changing only the letter case finds nothing.
    EXPECT_EQ (theme.colour ("knobpointer"), nullptr);
    EXPECT_EQ (theme.size ("smallFontSize"), &theme.smallFontSize);
    // size() only knows size tokens, so a colour name returns null.
    EXPECT_EQ (theme.size ("accent"), nullptr);
}
