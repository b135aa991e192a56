/*
 * Computes, in base pixels, where the editor places its parts, from the theme's bar heights, gaps
 * and margins and from the face layout's panel millimetres and art size. shape() classifies the
 * panel, and every other method branches on it. unitArea, trayArea, faceHeight and displayArea
 * call one another: a tall unit's face is placed inside its tray, while a compact unit's tray is
 * wrapped around its face. Callers set the public fields displayUnit, baseWidth and displayShown
 * before asking, and the display unit's preferred height feeds the compact sizing and the height
 * below the face.
 */
#include "client/hw/editor/HwEditorGeometry.h"

#include "client/hw/displays/HwDisplayUnit.h"

#include <cmath>

namespace orvane::hw
{

namespace
{
float roundHalfAwayFromZero (float value)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain floor(x + 0.5)
    // would give -2.
    return value < 0.0f ? -std::floor (-value + 0.5f) : std::floor (value + 0.5f);
}
} // namespace

EditorGeometry::EditorGeometry (const Theme& themeToUse, const FaceLayout& layoutToUse)
    : theme (themeToUse)
    , layout (layoutToUse)
{
}

float EditorGeometry::displayHeight() const
{
    // No display unit counts as zero height.
    return displayUnit != nullptr ? displayUnit->preferredHeight() : 0.0f;
}

EditorGeometry::Shape EditorGeometry::shape() const
{
    const auto panelW = layout.panelMm.x;
    const auto panelH = layout.panelMm.y;
    // An unknown (zero or negative) panel size is treated as standard.
    if (panelW <= 0.0f || panelH <= 0.0f)
        return standard;
    // The first matching test wins. A 200 x 180 mm panel (ratio 1.11) is tall even though it is
    // under 300 mm wide; 250 x 40 mm is compact; 480 x 44 mm is slim.
    if (panelW / panelH < 1.2f)
        return tall;
    if (panelW < 300.0f)
        return compact;
    if (panelH < 60.0f)
        return slim;
    return standard;
}

float EditorGeometry::earCrop() const
{
    const auto imgW = layout.width;
    // The negated comparison also rejects a NaN panel width.
    if (!(layout.panelMm.x > 470.0f) || shape() != slim || imgW <= 0.0f)
        return 0.0f;

    // This is 17 panel millimetres in art pixels: a 482 mm panel drawn 2410 pixels wide gives 17 ×
    // 2410 / 482 = 85.
    const auto c = roundHalfAwayFromZero (17.0f * imgW / layout.panelMm.x);
    // Any zone reaching into either cut strip cancels the crop entirely, so no zone is ever cut.
    for (const auto& zone : layout.zones)
        if (zone.rect.getX() < c || zone.rect.getRight() > imgW - c)
            return 0.0f;
    return c;
}

bool EditorGeometry::cropsEars() const
{
    // This is true only when the slim, wide-panel test passes and a positive crop survives
    // earCrop's zone check.
    return shape() == slim && layout.panelMm.x > 470.0f && layout.width > 0.0f && earCrop() > 0.0f;
}

juce::Rectangle<float> EditorGeometry::unitArea() const
{
    const auto top = theme.menuBarHeight + theme.gapBarUnit;
    const auto inner = (float) baseWidth - 2.0f * theme.sideMargin;
    // Art height over width, or 0.3 when the art width is unknown.
    const auto aspect = layout.width > 0.0f ? layout.height / layout.width : 0.3f;

    switch (shape())
    {
        case tall:
        {
            // Tall: the face sits in the tray, 20 px in from the left and 40 px down, 80 px
            // shorter than the tray, with its width taken from the art aspect.
            const auto t = trayArea();
            const auto h = t.getHeight() - 80.0f;
            const auto w = aspect > 0.0f ? h / aspect : h;
            return {t.getX() + 20.0f, t.getY() + 40.0f, w, h};
        }
        case slim:
        {
            const auto c = earCrop();
            // Slim: the aspect uses the cropped art, so 2410 x 220 art with an 85 px crop gives
            // 220 / 2240 ≈ 0.098.
            const auto a = layout.width - 2.0f * c > 0.0f ? layout.height / (layout.width - 2.0f * c) : 0.1f;
            // A width of at least 132 / a keeps the face at least 132 px high. It may exceed
            // inner, in which case the x offset goes negative to stay centred.
            const auto w = juce::jmax (132.0f / a, theme.windowWidth - 2.0f * theme.sideMargin);
            return {theme.sideMargin + (inner - w) / 2.0f, top, w, a * w};
        }
        case compact:
        {
            const auto p = displayHeight();
            // Compact: s is pixels per panel millimetre that fits the panel height into 920 px,
            // less everything stacked below the menu bar and the tray's 28 px. It is capped at
            // 3.6, and the resulting width at inner.
            const auto s =
                (920.0f - (theme.gapUnitDisplay + top + p + theme.infoBarGap + theme.infoBarHeight + theme.infoBarGap) -
                 28.0f) /
                layout.panelMm.y;
            const auto w = juce::jmin (juce::jmin (s, 3.6f) * layout.panelMm.x, inner);
            return {theme.sideMargin + (inner - w) / 2.0f, top + 14.0f, w, aspect * w};
        }
        case standard:
        default:
            return {theme.sideMargin, top, inner, aspect * inner};
    }
}

juce::Rectangle<float> EditorGeometry::trayArea() const
{
    const auto top = theme.menuBarHeight + theme.gapBarUnit;
    if (shape() == tall)
    {
        // The tall tray height is fixed from a 760 px window, matching baseHeightFor. Its width
        // fits the face (tray height less 80) at the art aspect, plus 40 px.
        const auto h = 760.0f - top - theme.gapUnitDisplay - theme.infoBarHeight - theme.infoBarGap;
        const auto a = layout.width > 0.0f ? layout.height / layout.width : 3.5f;
        const auto w = (h - 80.0f) / a + 40.0f;
        // With displays shown, the tray moves to the left margin to leave room for displayArea on
        // its right; otherwise it is centred.
        const auto x = displayShown ? theme.sideMargin : ((float) baseWidth - w) / 2.0f;
        return {x, top, w, h};
    }
    if (shape() == compact)
    {
        const auto u = unitArea();
        // The compact tray spans the inner width, with 14 px above and below the unit.
        return {theme.sideMargin, u.getY() - 14.0f, (float) baseWidth - 2.0f * theme.sideMargin, u.getHeight() + 28.0f};
    }
    return {};
}

float EditorGeometry::faceHeight() const
{
    switch (shape())
    {
        case tall:
            // Tall faces are the whole tray, and compact faces include the tray's 28 px padding.
            return trayArea().getHeight();
        case compact:
            return unitArea().getHeight() + 28.0f;
        case standard:
        case slim:
        default:
            return unitArea().getHeight();
    }
}

juce::Rectangle<float> EditorGeometry::displayArea() const
{
    const auto top = theme.menuBarHeight + theme.gapBarUnit;
    // Tall units put the display 16 px right of the tray, reaching to the right margin at tray
    // height; other shapes stack it below the face.
    if (shape() == tall)
    {
        const auto t = trayArea();
        const auto x = t.getRight() + 16.0f;
        return {x, top, (float) baseWidth - theme.sideMargin - x, t.getHeight()};
    }
    return {theme.sideMargin, top + faceHeight() + theme.gapUnitDisplay, (float) baseWidth - 2.0f * theme.sideMargin,
            displayHeight()};
}

int EditorGeometry::baseHeightFor (bool open) const
{
    // A tall layout has a fixed base height, whether or not the display is open.
    if (shape() == tall)
        return 760;
    const auto top = theme.menuBarHeight + theme.gapBarUnit;
    // A closed display adds neither its gap nor its height.
    const auto displays = open ? theme.gapUnitDisplay + displayHeight() : 0.0f;
    return juce::roundToInt (top + faceHeight() + displays + theme.infoBarGap + theme.infoBarHeight + theme.infoBarGap);
}

int EditorGeometry::preferredBaseWidth() const
{
    auto width = juce::roundToInt (theme.windowWidth);
    // A slim panel widens the window to fit a 132 px high face. Cropped art 2240 x 220 needs 2240
    // × 132 / 220 = 1344 px, plus two side margins.
    if (shape() == slim && layout.height > 0.0f)
    {
        const auto c = earCrop();
        const auto w = (layout.width - 2.0f * c) * 132.0f / layout.height;
        width = juce::jmax (width, juce::roundToInt (juce::jmax (w, theme.windowWidth - 2.0f * theme.sideMargin) +
                                                     2.0f * theme.sideMargin));
    }
    return width;
}

} // namespace orvane::hw
