#pragma once

#include "client/hw/processor/HwProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvane::hw
{

class Editor;

/** The editor's file choosers and message boxes: saving and loading preset files, with a message when that
    fails, and the about box. Everything is asynchronous; callbacks check that the editor still exists. */
class EditorDialogs
{
public:
    struct ChooserRequest
    {
        juce::String title;
        int flags = 0;
        juce::String patterns;
        juce::File initial;
    };

    explicit EditorDialogs (Editor& editor);

    void launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> onChosen);
    void launchSaveChooser();
    void launchLoadChooser();
    bool loadPresetFile (const juce::File& file);
    bool savePresetFile (const juce::File& file);
    /** A message box, opened once no menu is on screen. */
    void showMessage (const juce::String& title, const juce::String& text);
    void showAbout();

private:
    void openMessageBox (const juce::String& title, const juce::String& text);
    bool writePresetFile (const juce::File& file);
    const ProductInfo& product() const noexcept;

    Editor& editor;
    Processor& processor;
    std::unique_ptr<juce::FileChooser> fileChooser;
};

} // namespace orvane::hw
