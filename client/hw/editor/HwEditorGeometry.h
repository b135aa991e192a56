#pragma once

#include "client/hw/face/HwFace.h"
#include "client/hw/face/HwTheme.h"

#include <juce_graphics/juce_graphics.h>

namespace orvane::hw
{

class DisplayUnit;

/** Where the parts of the editor sit, in base pixels: the unit's shape from its panel size, the face, the tray
    around a tall or compact unit, the display area and the window's base height. */
class EditorGeometry
{
public:
    enum Shape : int
    {
        standard = 0,
        compact = 1,
        slim = 2,
        tall = 3
    };

    EditorGeometry (const Theme& theme, const FaceLayout& layout);

    Shape shape() const;
    /** Art pixels cut from each side of a wide slim panel: its rack ears, when no brand zone sits on them. */
    float earCrop() const;
    bool cropsEars() const;
    juce::Rectangle<float> unitArea() const;
    juce::Rectangle<float> trayArea() const;
    float faceHeight() const;
    juce::Rectangle<float> displayArea() const;
    int baseHeightFor (bool open) const;
    /** The window's base width: the theme's, or wider for a slim panel that would otherwise be too low. */
    int preferredBaseWidth() const;

    /** The display unit under (or beside) the face; its preferred height takes part in the layout. */
    const DisplayUnit* displayUnit = nullptr;
    int baseWidth = 800;
    /** Whether the display area is shown: a tall unit moves aside for it. */
    bool displayShown = false;

private:
    float displayHeight() const;

    const Theme& theme;
    const FaceLayout& layout;
};

} // namespace orvane::hw
