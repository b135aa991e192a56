// The theme reader.
#include "FuzzSupport.h"
#include "client/hw/face/HwTheme.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    zqfuzz::initialiseJuce();
    const auto theme = orvane::hw::Theme::fromJson (zqfuzz::textOf (data, size));
    // Whatever the text, each of the seven sizes must come out finite and within 0 to 16384.
    for (const float s : {theme.windowWidth, theme.fontSize, theme.smallFontSize, theme.corner, theme.keyHeight,
                          theme.displayHeight, theme.menuBarHeight})
        if (!(std::isfinite (s) && s >= 0.0f && s <= 16384.0f))
            zqfuzz::fail ("a size that is not bounded");
    return 0;
}
