#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvanenotices
{

/** A card laid over the editor that shows the third-party notices compiled into the plug-in.

    Hidden until opened. While visible it takes every click for itself and its children, so nothing
    below can be reached. The text box is built on opening and freed some time after closing, so a
    closed overlay costs no text memory.
*/
class Overlay : public juce::Component
{
public:
    Overlay();
    ~Overlay() override;

    juce::Colour panelColour{0xff1c1e22};
    juce::Colour textColour{0xffe8e8e8};
    juce::Colour accentColour{0xff3a78f2};
    juce::Colour backdropColour{0xff121417};

    void open();
    void dismiss();

    bool isShowingText() const noexcept { return textBox != nullptr; }
    juce::TextEditor* getTextBox() const noexcept { return textBox.get(); }
    juce::TextButton* getCloseButton() const noexcept { return closeButton.get(); }

    /** The card's bounds for the overlay's current size. */
    juce::Rectangle<int> cardBounds() const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    std::unique_ptr<juce::TextEditor> textBox;
    std::unique_ptr<juce::TextButton> closeButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Overlay)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
};

/** The notices text as compiled in, or an empty text when the resource is missing or misnamed. */
juce::String noticesText();

/** Appends "Third-party notices…" to a menu; choosing it opens the overlay if it still exists. The item needs an id
    of its own (JUCE's menus never trigger an item whose id is 0); the menu's result callback gets it and should
    do nothing with it. */
void addMenuItem (juce::PopupMenu& menu, Overlay& overlay, int itemId);

} // namespace orvanenotices
