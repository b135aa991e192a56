#include "client/hw/editor/HwShortcuts.h"

namespace orvane::hw
{

juce::String shortcutCommand (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (!mods.isCommandDown() || mods.isAltDown())
        return {};

    auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    if (character == 0 && key.getKeyCode() < 128)
        character = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (character == 'y' && !mods.isShiftDown())
        return "REDO";
    if (character == 'z')
        return mods.isShiftDown() ? "REDO" : "UNDO";
    return {};
}

} // namespace orvane::hw
