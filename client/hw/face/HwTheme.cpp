/*
 * Builds a Theme from a JSON theme file by finding each colour and size name in tables of member
 * pointers, keeping the defaults for anything absent or unreadable and adding unknown names to
 * warnings. Fonts prefer a family named in the file, then the embedded sans typefaces once
 * loadBrandTypefaces has run, then the system sans-serif. Brand images and typefaces are read from
 * the embedded resources.
 */
#include "client/hw/face/HwTheme.h"

#include "client/hw/processor/HwOutsideText.h"

#include <OrvaneHwBrand.h>

namespace orvane::hw
{

namespace
{
// Token names as theme files write them, in member order.
const std::pair<const char*, juce::Colour Theme::*> colourTokens[]{
    {"window", &Theme::window},
    {"menuBar", &Theme::menuBar},
    {"menuBarEdge", &Theme::menuBarEdge},
    {"ink", &Theme::ink},
    {"inkDim", &Theme::inkDim},
    {"keyInk", &Theme::keyInk},
    {"key", &Theme::key},
    {"keyHover", &Theme::keyHover},
    {"accent", &Theme::accent},
    {"onAccent", &Theme::onAccent},
    {"card", &Theme::card},
    {"cardEdge", &Theme::cardEdge},
    {"cardInk", &Theme::cardInk},
    {"cardInkDim", &Theme::cardInkDim},
    {"rule", &Theme::rule},
    {"displayBezel", &Theme::displayBezel},
    {"displayGlass", &Theme::displayGlass},
    {"displayGrid", &Theme::displayGrid},
    {"displayInk", &Theme::displayInk},
    {"displayValue", &Theme::displayValue},
    {"traceA", &Theme::traceA},
    {"traceB", &Theme::traceB},
    {"traceC", &Theme::traceC},
    {"overRed", &Theme::overRed},
    {"learn", &Theme::learn},
    {"panel", &Theme::panel},
    {"panelInk", &Theme::panelInk},
    {"knobCap", &Theme::knobCap},
    {"knobPointer", &Theme::knobPointer},
};

// Size tokens, looked up the same way as the colour tokens.
const std::pair<const char*, float Theme::*> sizeTokens[]{
    {"windowWidth", &Theme::windowWidth},
    {"sideMargin", &Theme::sideMargin},
    {"menuBarHeight", &Theme::menuBarHeight},
    {"gapBarUnit", &Theme::gapBarUnit},
    {"gapUnitDisplay", &Theme::gapUnitDisplay},
    {"displayHeight", &Theme::displayHeight},
    {"advancedHeight", &Theme::advancedHeight},
    {"unitHeader", &Theme::unitHeader},
    {"earWidth", &Theme::earWidth},
    {"infoBarHeight", &Theme::infoBarHeight},
    {"infoBarGap", &Theme::infoBarGap},
    {"gutter", &Theme::gutter},
    {"corner", &Theme::corner},
    {"keyHeight", &Theme::keyHeight},
    {"fontSize", &Theme::fontSize},
    {"smallFontSize", &Theme::smallFontSize},
};

// A linear, case-sensitive search that returns the first match, or a null member pointer when no
// token has the name.
template <typename Member, size_t n>
Member findToken (const std::pair<const char*, Member> (&tokens)[n], const juce::String& name)
{
    for (const auto& [tokenName, member] : tokens)
        if (name == tokenName)
            return member;
    return nullptr;
}

// A null image when the resource is absent or has no bytes; ImageCache keeps decoded images, so
// repeated calls can reuse one.
juce::Image brandImage (const char* resourceName)
{
    int size = 0;
    if (const auto* bytes = OrvaneHwBrand::getNamedResource (resourceName, size); bytes != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (bytes, size);
    return {};
}
} // namespace

juce::Colour* Theme::colour (const juce::String& name)
{
    const auto member = findToken (colourTokens, name);
    // The pointer aims into this theme's own member and is valid only as long as the theme is.
    return member != nullptr ? &(this->*member) : nullptr;
}

const juce::Colour* Theme::colour (const juce::String& name) const
{
    // The const overload reuses the non-const lookup, which only forms a pointer and writes
    // nothing.
    return const_cast<Theme*> (this)->colour (name);
}

float* Theme::size (const juce::String& name)
{
    const auto member = findToken (sizeTokens, name);
    return member != nullptr ? &(this->*member) : nullptr;
}

const float* Theme::size (const juce::String& name) const
{
    return const_cast<Theme*> (this)->size (name);
}

namespace
{
// The upper bound every size token is held to.
constexpr float largestSize = 16384.0f;
}

Theme Theme::fromJson (const juce::String& text)
{
    Theme theme;
    // Blank text gives the default theme with no warnings.
    if (text.trim().isEmpty())
        return theme;

    juce::var document;
    // Text that fails to parse also gives the defaults, with no warnings.
    if (OutsideText::parseJson (text, document).failed())
        return theme;

    if (auto* colours = document["colours"].getDynamicObject())
    {
        for (const auto& property : colours->getProperties())
        {
            const auto name = property.name.toString();
            if (auto* token = theme.colour (name))
            {
                auto digits = property.value.toString();
                // Any number of leading '#' are dropped and six digits get an opaque alpha, so
                // "#336699" becomes ff336699; eight digits read as alpha then RGB, and other
                // lengths are read as they stand, so "fff" gives alpha 0.
                while (digits.startsWithChar ('#'))
                    digits = digits.substring (1);
                if (digits.length() == 6)
                    digits = "ff" + digits;
                *token = juce::Colour (static_cast<juce::uint32> (digits.getHexValue32()));
            }
            else
            {
                // Unknown names are kept with their section prefix and their values ignored.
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
            {
                // Sizes become window and font sizes: a value that is not a finite number keeps the default,
                // anything else is held to what a screen can show.
                if (const auto number = OutsideText::number (property.value))
                    *token = OutsideText::boundedFloat (*number, 0.0f, largestSize, *token);
            }
            else
                theme.warnings.add ("sizes." + name);
        }
    }

    if (const auto& font = document["font"]; font.isObject())
    {
        // A font object without "family" sets an empty family, which font() treats as no family;
        // "bold" changes only when present.
        theme.fontFamily = font["family"].toString();
        if (font.hasProperty ("bold"))
            theme.bold = static_cast<bool> (font["bold"]);
    }

    return theme;
}

juce::Font Theme::font (float height, bool isBold) const
{
    // No text is made smaller than smallestText.
    height = juce::jmax (height, smallestText);
    if (fontFamily.isNotEmpty())
        return juce::Font (fontFamily, height, isBold ? juce::Font::bold : juce::Font::plain);

    // Both embedded faces are required; if only one loaded, the system sans-serif is used for both
    // weights.
    if (sans != nullptr && sansBold != nullptr)
        return juce::Font (isBold ? sansBold : sans).withHeight (height);

    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height,
                       isBold ? juce::Font::bold : juce::Font::plain);
}

void Theme::loadBrandTypefaces()
{
    // Must run before font() can use the embedded faces; a missing resource leaves its pointer
    // null, while condensedFamily is set regardless.
    sans = brandTypeface ("DMSansRegular_ttf");
    sansBold = brandTypeface ("DMSansBold_ttf");
    condensed = brandTypeface ("RobotoCondensedRegular_ttf");
    condensedBold = brandTypeface ("RobotoCondensedBold_ttf");
    condensedFamily = "Roboto Condensed";
}

juce::Typeface::Ptr brandTypeface (const char* resourceName)
{
    int size = 0;
    if (const auto* bytes = OrvaneHwBrand::getNamedResource (resourceName, size); bytes != nullptr && size > 0)
        return juce::Typeface::createSystemTypefaceFor (bytes, static_cast<size_t> (size));
    return nullptr;
}

juce::Image brandWordmark()
{
    return brandImage ("brandWordmark_png");
}
juce::Image brandWordmarkInk()
{
    return brandImage ("brandWordmarkInk_png");
}
juce::Image brandMark()
{
    return brandImage ("brandMark_png");
}

} // namespace orvane::hw
