/*
 * Plugin host entry point: builds the processor from this unit's description and passes it a
 * factory for its editor.
 */
#include "client/hw/editor/HwEditor.h"
#include "client/hw/processor/HwProcessor.h"
#include "unit/Unit.h"

namespace
{
juce::AudioProcessorEditor* createEditorFor (orvane::hw::Processor& processor)
{
    return new orvane::hw::Editor (processor);
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orvane::hw::Processor (dided::makeUnit(), createEditorFor);
}
