#pragma once

#include "client/hw/processor/HwProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvane::hw
{

class Editor;

/** What the key bar's keys and the editor's menus do: the main menu with factory and user presets and the
    commands, the MIDI and settings menus, and each choice made in them. */
class EditorCommands
{
public:
    explicit EditorCommands (Editor& editor);

    /** A key of the key bar was pressed, by name ("MENU", "PREV", "UNDO", …). */
    void keyClicked (const juce::String& key);
    void showMenuAt (const juce::PopupMenu& menu, juce::Rectangle<float> barArea, std::function<void (int)> onResult);

    juce::PopupMenu buildMainMenu (bool withCommands);
    juce::PopupMenu buildMidiMenu();
    juce::PopupMenu buildSettingsMenu();
    void chooseMainItem (int id);
    void chooseSettingsItem (int id);

    /** The user preset files the main menu listed when it was last built, in its order. */
    const juce::Array<juce::File>& getUserPresetFiles() const noexcept { return userPresetFiles; }

private:
    const ProductInfo& product() const noexcept;

    Editor& editor;
    Processor& processor;
    juce::Array<juce::File> userPresetFiles;
};

} // namespace orvane::hw
