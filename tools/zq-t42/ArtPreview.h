#pragma once

#include <juce_core/juce_core.h>

namespace zqt42
{

/** "zq-t42 art PREVIEW.png [WIDTH]": the panel with every control at its default position, the needle at rest
    and the brand texts in their zones, written as one PNG (art size, or scaled to WIDTH pixels).
    Returns the process exit code. */
int runArtPreview (const juce::StringArray& args);

} // namespace zqt42
