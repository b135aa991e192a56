#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvane::hw
{

/** The named colours, sizes and fonts every drawn element of the editor uses. */
struct Theme
{
    juce::Colour window{0xFF16181B};
    juce::Colour menuBar{0xFF191B1F};
    juce::Colour menuBarEdge{0xFF0B0C0E};
    juce::Colour ink{0xFFF4F6F8};
    juce::Colour inkDim{0xFF8A929C};
    juce::Colour keyInk{0xFFCDD3D9};
    juce::Colour key{0xFF26292E};
    juce::Colour keyHover{0xFF30343A};
    juce::Colour accent{0xFFE9B44C};
    juce::Colour onAccent{0xFF15171A};
    juce::Colour card{0xFF1D1F23};
    juce::Colour cardEdge{0xFF3A3D44};
    juce::Colour cardInk{0xFFECEAE4};
    juce::Colour cardInkDim{0xFF8F8C85};
    juce::Colour rule{0xFF34363C};
    juce::Colour displayBezel{0xFF050607};
    juce::Colour displayGlass{0xFF0D1013};
    juce::Colour displayGrid{0x21FFFFFF};
    juce::Colour displayInk{0xFF7D8690};
    juce::Colour displayValue{0xFFE8ECEF};
    juce::Colour traceA{0xFFE9B44C};
    juce::Colour traceB{0xFF7E93A8};
    juce::Colour traceC{0xFFE8ECEF};
    juce::Colour overRed{0xFFFF5A4F};
    juce::Colour learn{0xFFFFA726};
    juce::Colour panel{0xFFB9BCBF};
    juce::Colour panelInk{0xFF1D1E20};
    juce::Colour knobCap{0xFF1B1B1C};
    juce::Colour knobPointer{0xFFF2F0EA};

    float windowWidth = 1200.0f;
    float sideMargin = 24.0f;
    float menuBarHeight = 52.0f;
    float gapBarUnit = 18.0f;
    float gapUnitDisplay = 14.0f;
    float displayHeight = 212.0f;
    float advancedHeight = 64.0f;
    float unitHeader = 30.0f;
    float earWidth = 40.0f;
    float infoBarHeight = 26.0f;
    float infoBarGap = 14.0f;
    float gutter = 10.0f;
    float corner = 6.0f;
    float keyHeight = 28.0f;
    float fontSize = 13.0f;
    float smallFontSize = 9.5f;

    juce::String fontFamily;
    bool bold = true;
    juce::Typeface::Ptr sans, sansBold;
    juce::Typeface::Ptr condensed, condensedBold;
    juce::String condensedFamily;
    juce::StringArray warnings;

    /** The defaults with the tokens of a theme document applied; unknown tokens are listed in warnings. */
    static Theme fromJson (const juce::String& text);

    /** The colour token of that exact name, or null. */
    juce::Colour* colour (const juce::String& name);
    const juce::Colour* colour (const juce::String& name) const;

    /** The size token of that exact name, or null. */
    float* size (const juce::String& name);
    const float* size (const juce::String& name) const;

    /** The theme's font at a height, never below smallestText. */
    juce::Font font (float height, bool isBold) const;

    /** The smallest text height drawn, in the pixels the theme's users draw in; the editor raises it when the window
        is small, so that no text falls below legibility. */
    float smallestText = 0.0f;

    /** Fills the four typefaces and the condensed family name from the compiled-in brand fonts. */
    void loadBrandTypefaces();
};

/** Brand pictures, decoded through the shared image cache. */
juce::Image brandWordmark();    // light ink, for dark surfaces
juce::Image brandWordmarkInk(); // dark ink, for light surfaces
juce::Image brandMark();

/** A compiled-in brand font by its resource name (e.g. "DMSansBold_ttf"), or null. */
juce::Typeface::Ptr brandTypeface (const char* resourceName);

} // namespace orvane::hw
