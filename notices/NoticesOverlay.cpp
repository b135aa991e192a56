/*
 * Reads the plug-in's compiled-in notices text and shows it on a modal card drawn over the editor.
 * `open()` builds a read-only text box and a close button once, lays them out inside
 * `cardBounds()`, then shows the overlay and takes keyboard focus. `dismiss()` hides it and queues
 * the release of both children on the message thread, so they are freed after any click handler
 * that called it has returned. Clicks on the dimmed area outside the card, the Escape key and the
 * close button all go through `dismiss()`. `addMenuItem()` adds a menu entry whose action reaches
 * the overlay through a weak reference.
 */
#include "notices/NoticesOverlay.h"

#include "OrvaneNoticesData.h"

namespace orvanenotices
{

juce::String noticesText()
{
    // Only the first resource in the list is looked at; if the list is empty or that entry's
    // original filename differs, the result is an empty string.
    if (OrvaneNoticesData::namedResourceListSize < 1 ||
        juce::String (OrvaneNoticesData::originalFilenames[0]) != "THIRD-PARTY-NOTICES.txt")
        return {};

    int size = 0;
    // `getNamedResource` writes the resource's byte count into `size`; a null pointer or a count
    // of zero means there is no usable data.
    const auto* bytes = OrvaneNoticesData::getNamedResource (OrvaneNoticesData::namedResourceList[0], size);
    if (bytes == nullptr || size <= 0)
        return {};

    // Decodes exactly `size` bytes, so the text does not rely on a terminating zero in the
    // resource data.
    return juce::String::fromUTF8 (bytes, size);
}

Overlay::Overlay()
{
    // Focus is needed so that Escape reaches `keyPressed`; taking clicks for itself and its
    // children stops them from reaching the editor underneath.
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

Overlay::~Overlay() = default;

juce::Rectangle<int> Overlay::cardBounds() const noexcept
{
    const auto area = getLocalBounds();
    // Each side is clamped to a range and then inset by 40. For an 800 x 700 overlay this gives
    // min(max(800, 240), 760) - 40 = 720 by min(max(700, 200), 600) - 40 = 560. For an overlay 100
    // wide the card is 200 wide, and x = (100 - 200) / 2 = -50, so the card reaches past both
    // edges.
    const auto cardWidth = juce::jmin (juce::jmax (area.getWidth(), 240), 760) - 40;
    const auto cardHeight = juce::jmin (juce::jmax (area.getHeight(), 200), 600) - 40;
    return {area.getX() + (area.getWidth() - cardWidth) / 2, area.getY() + (area.getHeight() - cardHeight) / 2,
            cardWidth, cardHeight};
}

void Overlay::open()
{
    // Children exist only between an `open()` and the deferred release. A reopen before that
    // release reuses them, and the notices text is loaded only when they are created.
    if (textBox == nullptr)
    {
        textBox = std::make_unique<juce::TextEditor>();
        textBox->setMultiLine (true, false);
        textBox->setReadOnly (true);
        textBox->setCaretVisible (false);
        textBox->setScrollbarsShown (true);
        textBox->setColour (juce::TextEditor::backgroundColourId, backdropColour);
        textBox->setColour (juce::TextEditor::textColourId, textColour);
        textBox->setColour (juce::TextEditor::outlineColourId, textColour.withAlpha (0.2f));
        textBox->setColour (juce::TextEditor::focusedOutlineColourId, textColour.withAlpha (0.2f));
        textBox->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
        // `false` sends no change notification; moving the caret to the top starts the view at the
        // beginning of the text.
        textBox->setText (noticesText(), false);
        textBox->moveCaretToTop (false);
        addAndMakeVisible (*textBox);

        closeButton = std::make_unique<juce::TextButton> ("Close");
        closeButton->setColour (juce::TextButton::buttonColourId, accentColour);
        closeButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        closeButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        closeButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        closeButton->onClick = [this] { dismiss(); };
        addAndMakeVisible (*closeButton);
    }

    // Called by hand because the children may have only just been created, and the overlay's size
    // may not have changed since the last layout.
    resized();
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

void Overlay::dismiss()
{
    setVisible (false);

    // Freed later: dismiss may run inside the close button's own click.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<Overlay> (this)]
        {
            // The release is skipped if the overlay has been destroyed meanwhile (the weak
            // reference is null), or if it was reopened before the callback ran, so a visible
            // overlay keeps its children.
            if (auto* overlay = weak.get(); overlay != nullptr && !overlay->isVisible())
            {
                overlay->textBox.reset();
                overlay->closeButton.reset();
            }
        });
}

void Overlay::resized()
{
    // Before the first `open()`, and after the deferred release, there is nothing to lay out.
    if (textBox == nullptr || closeButton == nullptr)
        return;

    const auto card = cardBounds();
    // The text box begins 44 below the card's top, under the 40-pixel title row drawn in `paint`.
    // It leaves 56 pixels at the bottom for the button row: for a 720 x 560 card at (40, 70), the
    // box ends at y 574 and the button sits at (648, 584), 96 x 28.
    textBox->setBounds (card.getX() + 16, card.getY() + 44, card.getWidth() - 32, card.getHeight() - 100);
    closeButton->setBounds (card.getRight() - 112, card.getBottom() - 46, 96, 28);
}

void Overlay::paint (juce::Graphics& g)
{
    // A translucent black fill dims the whole editor behind the card.
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto card = cardBounds();
    g.setColour (panelColour);
    g.fillRoundedRectangle (card.toFloat(), 8.0f);

    g.setColour (textColour);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("Third-party notices", card.getX() + 16, card.getY(), card.getWidth() - 32, 40,
                juce::Justification::centredLeft, true);
}

void Overlay::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on the card's own background do nothing; only a press outside it closes the overlay.
    if (!cardBounds().contains (event.getPosition()))
        dismiss();
}

bool Overlay::keyPressed (const juce::KeyPress& key)
{
    // Any other key returns false so it can be handled elsewhere.
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }
    return false;
}

void addMenuItem (juce::PopupMenu& menu, Overlay& overlay, int itemId)
{
    juce::PopupMenu::Item item (juce::String::fromUTF8 ("Third-party notices\xe2\x80\xa6"));
    item.itemID = itemId;
    // If the overlay has been destroyed by the time the item is chosen, the action does nothing.
    item.action = [weak = juce::WeakReference<Overlay> (&overlay)]
    {
        if (auto* target = weak.get())
            target->open();
    };
    menu.addItem (std::move (item));
}

} // namespace orvanenotices
