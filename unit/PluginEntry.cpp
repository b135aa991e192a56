#include "client/hw/HwProcessor.h"
#include "unit/Unit.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orvane::hw::Processor (dided::makeUnit());
}
