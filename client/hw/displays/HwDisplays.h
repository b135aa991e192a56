#pragma once

#include "client/hw/displays/HwDisplay.h"
#include "client/hw/displays/HwGrHistoryDisplay.h"
#include "client/hw/displays/HwNeedleDisplay.h"
#include "client/hw/displays/HwReadoutsDisplay.h"
#include "client/hw/displays/HwTransferDisplay.h"
#include "client/hw/processor/HwUnitSpec.h"

#include <memory>

namespace orvane::hw
{

/** The pane of a display kind, or null for a kind this framework does not draw (or a value outside 0–12).
    Readouts, gain-reduction history, transfer curve and needle meter are built. */
std::unique_ptr<Display> makeDisplay (DisplayKind kind, const LookAndFeel& lookAndFeel, const FaceSpec& face);

/** The title of a display kind ("Transfer", "Meter" …), empty for a value outside 0–12. */
juce::String displayTitle (DisplayKind kind);

} // namespace orvane::hw
