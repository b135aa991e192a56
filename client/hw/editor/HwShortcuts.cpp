#include "client/hw/editor/HwShortcuts.h"

namespace orvane::hw
{

juce::String shortcutCommand (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (!mods.isCommandDown() || mods.isAltDown())
        return {};

    // The key code, never the text: X11 gives Ctrl+letter the control character as its text (Ctrl+Z is 0x1A).
    const auto code = key.getKeyCode();
    if (code <= 0 || code >= 128)
        return {};
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);

    if (letter == 'y' && !mods.isShiftDown())
        return "REDO";
    if (letter == 'z')
        return mods.isShiftDown() ? "REDO" : "UNDO";
    return {};
}

} // namespace orvane::hw
