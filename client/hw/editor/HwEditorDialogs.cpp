/*
 * Runs the editor's asynchronous file choosers and message boxes, for saving and loading preset
 * files and for the about box. A chooser's callback passes the picked file to loadPresetFile or
 * savePresetFile, which call PresetFile and report any failure through showMessage. showMessage
 * keeps rescheduling itself until no popup menu is on screen, and only then opens the box. Each
 * deferred callback holds a weak reference to the editor and does nothing once the editor is gone.
 */
#include "client/hw/editor/HwEditorDialogs.h"

#include "client/hw/editor/HwEditor.h"
#include "client/hw/processor/HwPresetFile.h"

namespace orvane::hw
{

namespace
{
/** Whether a popup menu is on screen (JUCE's menu windows are desktop windows named "menu"). */
bool isAMenuShowing()
{
    // Checks every desktop window, from the last to the first; only visible ones named "menu"
    // count.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible() && c->getName() == "menu")
            return true;
    return false;
}
} // namespace

EditorDialogs::EditorDialogs (Editor& editorToUse)
    : editor (editorToUse)
    , processor (editorToUse.getProcessor())
{
}

const ProductInfo& EditorDialogs::product() const noexcept
{
    return processor.getSpec().product;
}

void EditorDialogs::launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> onChosen)
{
    // Kept as a member because an asynchronous chooser has to outlive this call; launching another
    // chooser replaces and destroys the previous one. The arguments ask for the native dialog and
    // treat file packages as files rather than folders.
    fileChooser =
        std::make_unique<juce::FileChooser> (request.title, request.initial, request.patterns, true, false, &editor);
    fileChooser->launchAsync (request.flags,
                              [weak = juce::WeakReference<Editor> (&editor),
                               onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  // An empty result means the chooser was cancelled, so nothing is
                                  // called then, nor after the editor has closed.
                                  if (weak.get() != nullptr && file != juce::File() && onChosen)
                                      onChosen (file);
                              });
}

void EditorDialogs::launchSaveChooser()
{
    // Creates the presets folder if needed, so the chooser opens inside it with a file name
    // suggested from the current preset's display name.
    const auto folder = PresetFile::ensureDefaultFolder (product());
    ChooserRequest request;
    request.title = "Save preset";
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                    juce::FileBrowserComponent::warnAboutOverwriting;
    request.patterns = "*" + product().presetExtension;
    request.initial =
        folder.getChildFile (PresetFile::suggestedFileName (processor.presetDisplayName()) + product().presetExtension);
    launchChooser (request, [this] (const juce::File& file) { savePresetFile (file); });
}

void EditorDialogs::launchLoadChooser()
{
    ChooserRequest request;
    request.title = "Load preset";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    request.patterns = "*" + product().presetExtension;
    request.initial = PresetFile::ensureDefaultFolder (product());
    launchChooser (request, [this] (const juce::File& file) { loadPresetFile (file); });
}

bool EditorDialogs::loadPresetFile (const juce::File& file)
{
    const auto outcome = PresetFile::load (processor, file);
    if (!outcome.ok)
        showMessage ("The preset was not loaded", outcome.message);
    // Repainted whether or not loading worked, so the bar reflects the processor's state after the
    // attempt.
    editor.getMenuBar().repaint();
    return outcome.ok;
}

bool EditorDialogs::savePresetFile (const juce::File& file)
{
    // The chooser asked before replacing the name that was typed; when the extension changes the name, the file
    // that would be replaced is another one, so ask again for that one.
    const auto target = PresetFile::withExtension (product(), file);
    // Returns false while the question is open. The file is written later, in the callback, and
    // only when the first button, "Replace" (result 1), is pressed.
    if (target != file && target.existsAsFile())
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::NoIcon)
                           .withTitle ("Replace the preset?")
                           .withMessage ("\"" + target.getFileName() + "\" already exists. Do you want to replace it?")
                           .withButton ("Replace")
                           .withButton ("Cancel")
                           .withAssociatedComponent (&editor);
        juce::AlertWindow::showAsync (options,
                                      [weak = juce::WeakReference<Editor> (&editor), this, target] (int result)
                                      {
                                          if (weak.get() != nullptr && result == 1)
                                              writePresetFile (target);
                                      });
        return false;
    }
    // When the extension left the name unchanged, the chooser has already confirmed any overwrite.
    return writePresetFile (target);
}

bool EditorDialogs::writePresetFile (const juce::File& file)
{
    const auto outcome = PresetFile::save (processor, file);
    if (!outcome.ok)
        showMessage ("The preset was not saved", outcome.message);
    editor.getMenuBar().repaint();
    return outcome.ok;
}

void EditorDialogs::showMessage (const juce::String& title, const juce::String& text)
{
    // A box opened from a menu's callback would come up while the menu is still on screen; wait until every menu
    // has gone and the face behind them had a frame to repaint.
    constexpr int pollMs = 30;
    // If a menu is still showing, the callback calls showMessage again, so the check repeats every
    // 30 ms until all menus are gone.
    juce::Timer::callAfterDelay (pollMs,
                                 [weak = juce::WeakReference<Editor> (&editor), title, text]
                                 {
                                     auto* owner = weak.get();
                                     if (owner == nullptr)
                                         return;
                                     if (isAMenuShowing())
                                         owner->getDialogs().showMessage (title, text);
                                     else
                                         owner->getDialogs().openMessageBox (title, text);
                                 });
}

void EditorDialogs::openMessageBox (const juce::String& title, const juce::String& text)
{
    // Allocated with new and never stored: entering the modal state with deletion on dismissal
    // makes JUCE delete the window when it closes.
    auto* window = new juce::AlertWindow (title, text, juce::MessageBoxIconType::NoIcon, &editor);
    window->setLookAndFeel (&editor.getLookAndFeel());
    // Return and Escape both press OK, which gives result 1.
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, nullptr, true);
}

void EditorDialogs::showAbout()
{
    // Goes through showMessage, so the box waits for the settings menu to close.
    showMessage (product().model, "Version " + product().version + "\nOrvane\nhttps://orvane.audio");
}

} // namespace orvane::hw
