#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::hw
{

/** The key-bar command a keyboard shortcut stands for ("UNDO", "REDO"), or an empty text for none. */
juce::String shortcutCommand (const juce::KeyPress& key);

} // namespace orvane::hw
