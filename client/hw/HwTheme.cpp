/*
 * Maps token names to a theme's colour and size fields so a JSON document can override them,
 * collecting unknown names as warnings and leaving the defaults in place when the text is blank or
 * fails to parse. Fonts come from a configured family name, then from both embedded typefaces,
 * then from the platform sans-serif, in that order. Brand images and typefaces are looked up by
 * name in an embedded resource table and come back empty or null when the resource is missing.
 */
#include "client/hw/HwTheme.h"

#include <OrvaneHwBrand.h>

namespace orvane::hw
{

namespace
{
    // One template serves both const and non-const Theme, returning a pointer of matching
    // constness. The comparison is case-sensitive: "accent" finds the field, "Accent" gets
    // nullptr.
    template <typename ThemeType>
    auto* colourToken (ThemeType& t, const juce::String& name)
    {
// Each token's string is its own field name, so the JSON key and the field cannot drift apart.
#define ZQ_TOKEN(token)   \
    if (name == #token)   \
        return &t.token;
        ZQ_TOKEN (window)
        ZQ_TOKEN (menuBar)
        ZQ_TOKEN (menuBarEdge)
        ZQ_TOKEN (ink)
        ZQ_TOKEN (inkDim)
        ZQ_TOKEN (keyInk)
        ZQ_TOKEN (key)
        ZQ_TOKEN (keyHover)
        ZQ_TOKEN (accent)
        ZQ_TOKEN (onAccent)
        ZQ_TOKEN (card)
        ZQ_TOKEN (cardEdge)
        ZQ_TOKEN (cardInk)
        ZQ_TOKEN (cardInkDim)
        ZQ_TOKEN (rule)
        ZQ_TOKEN (displayBezel)
        ZQ_TOKEN (displayGlass)
        ZQ_TOKEN (displayGrid)
        ZQ_TOKEN (displayInk)
        ZQ_TOKEN (displayValue)
        ZQ_TOKEN (traceA)
        ZQ_TOKEN (traceB)
        ZQ_TOKEN (traceC)
        ZQ_TOKEN (overRed)
        ZQ_TOKEN (learn)
        ZQ_TOKEN (panel)
        ZQ_TOKEN (panelInk)
        ZQ_TOKEN (knobCap)
        ZQ_TOKEN (knobPointer)
        return static_cast<decltype (&t.window)> (nullptr);
    }

    template <typename ThemeType>
    auto* sizeToken (ThemeType& t, const juce::String& name)
    {
        ZQ_TOKEN (windowWidth)
        ZQ_TOKEN (sideMargin)
        ZQ_TOKEN (menuBarHeight)
        ZQ_TOKEN (gapBarUnit)
        ZQ_TOKEN (gapUnitDisplay)
        ZQ_TOKEN (displayHeight)
        ZQ_TOKEN (advancedHeight)
        ZQ_TOKEN (unitHeader)
        ZQ_TOKEN (earWidth)
        ZQ_TOKEN (infoBarHeight)
        ZQ_TOKEN (infoBarGap)
        ZQ_TOKEN (gutter)
        ZQ_TOKEN (corner)
        ZQ_TOKEN (keyHeight)
        ZQ_TOKEN (fontSize)
        ZQ_TOKEN (smallFontSize)
#undef ZQ_TOKEN
        return static_cast<decltype (&t.windowWidth)> (nullptr);
    }

    juce::Image brandImage (const char* resourceName)
    {
        int size = 0;
        if (const auto* bytes = OrvaneHwBrand::getNamedResource (resourceName, size); bytes != nullptr && size > 0)
            return juce::ImageCache::getFromMemory (bytes, size);
        return {};
    }
} // namespace

juce::Colour* Theme::colour (const juce::String& name) { return colourToken (*this, name); }
const juce::Colour* Theme::colour (const juce::String& name) const { return colourToken (*this, name); }
float* Theme::size (const juce::String& name) { return sizeToken (*this, name); }
const float* Theme::size (const juce::String& name) const { return sizeToken (*this, name); }

Theme Theme::fromJson (const juce::String& text)
{
    Theme theme;
    // Blank or unparseable text returns plain defaults with no warnings.
    if (text.trim().isEmpty())
        return theme;

    juce::var document;
    if (juce::JSON::parse (text, document).failed())
        return theme;

    if (auto* colours = document["colours"].getDynamicObject())
    {
        for (const auto& property : colours->getProperties())
        {
            const auto name = property.name.toString();
            if (auto* token = theme.colour (name))
            {
                auto digits = property.value.toString();
                // Any number of leading '#' are dropped. Six digits get an opaque alpha, so
                // "#1a2b3c" becomes 0xff1a2b3c; eight digits are read as ARGB as given.
                while (digits.startsWithChar ('#'))
                    digits = digits.substring (1);
                if (digits.length() == 6)
                    digits = "ff" + digits;
                *token = juce::Colour (static_cast<juce::uint32> (digits.getHexValue32()));
            }
            else
            {
                theme.warnings.add ("colours." + name);
            }
        }
    }

    if (auto* sizes = document["sizes"].getDynamicObject())
    {
        for (const auto& property : sizes->getProperties())
        {
            const auto name = property.name.toString();
            if (auto* token = theme.size (name))
                *token = static_cast<float> (static_cast<double> (property.value));
            else
                theme.warnings.add ("sizes." + name);
        }
    }

    if (const auto& font = document["font"]; font.isObject())
    {
        // An object without "family" resets fontFamily to empty, which font() treats as unset.
        theme.fontFamily = font["family"].toString();
        if (font.hasProperty ("bold"))
            theme.bold = static_cast<bool> (font["bold"]);
    }

    return theme;
}

juce::Font Theme::font (float height, bool isBold) const
{
    if (fontFamily.isNotEmpty())
        return juce::Font (fontFamily, height, isBold ? juce::Font::bold : juce::Font::plain);

    // Both embedded typefaces are required; if only one loaded, the platform sans-serif is used.
    if (sans != nullptr && sansBold != nullptr)
        return juce::Font (isBold ? sansBold : sans).withHeight (height);

    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, isBold ? juce::Font::bold : juce::Font::plain);
}

void Theme::loadBrandTypefaces()
{
    sans = brandTypeface ("DMSansRegular_ttf");
    sansBold = brandTypeface ("DMSansBold_ttf");
    condensed = brandTypeface ("RobotoCondensedRegular_ttf");
    condensedBold = brandTypeface ("RobotoCondensedBold_ttf");
    // The condensed family name is set even if neither condensed typeface loaded.
    condensedFamily = "Roboto Condensed";
}

juce::Typeface::Ptr brandTypeface (const char* resourceName)
{
    int size = 0;
    // Returns nullptr for a missing or empty resource, so callers such as font() test it before
    // use.
    if (const auto* bytes = OrvaneHwBrand::getNamedResource (resourceName, size); bytes != nullptr && size > 0)
        return juce::Typeface::createSystemTypefaceFor (bytes, static_cast<size_t> (size));
    return nullptr;
}

juce::Image brandWordmark() { return brandImage ("brandWordmark_png"); }
juce::Image brandWordmarkInk() { return brandImage ("brandWordmarkInk_png"); }
juce::Image brandMark() { return brandImage ("brandMark_png"); }

} // namespace orvane::hw
