/*
 * Tests the third-party notices: looking up the embedded text and its contents, and the overlay
 * that shows that text in a card over an editor. Each overlay test builds a desktop window holding
 * a hidden overlay and calls open(). It then drives the overlay directly through mouseDown,
 * keyPressed and the close button, using events made by hand. Where the overlay's clean-up happens
 * later, the test pumps the message loop before checking. The menu test reaches the overlay only
 * through the menu item's action.
 */
#include "notices/NoticesOverlay.h"

#include "OrvaneNoticesData.h"

#include <gtest/gtest.h>

namespace
{

/** An editor-sized window on the desktop, so that the overlay can take the keyboard focus. */
struct Window
{
    // The overlay is added as a hidden child and given the editor's full bounds, so its geometry
    // is measured against the size the test passes in.
    Window (int width, int height)
    {
        editor.setSize (width, height);
        editor.addToDesktop (0);
        editor.setVisible (true);
        editor.addChildComponent (overlay);
        overlay.setBounds (editor.getLocalBounds());
    }
    // Takes the editor's peer off the desktop before the members are destroyed.
    ~Window() { editor.removeFromDesktop(); }

    juce::Component editor;
    orvanenotices::Overlay overlay;
};

void pumpMessages()
{
    // Runs the dispatch loop for 30 ms so that work the overlay has posted, such as the clean-up
    // after closing, has run before the test checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

juce::MouseEvent pressAt (juce::Component& target, juce::Point<int> position)
{
    // Builds a single left-button press from the first mouse source, at full pressure, where the
    // press began at the event's own position, and with the given component as both event and
    // originating component.
    auto& source = *juce::Desktop::getInstance().getMouseSource (0);
    const auto now = juce::Time::getCurrentTime();
    return {source,
            position.toFloat(),
            juce::ModifierKeys::leftButtonModifier,
            1.0f,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &target,
            &target,
            now,
            position.toFloat(),
            now,
            1,
            false};
}

} // namespace

TEST (NoticesData, LookupFindsTheTextOnlyByItsExactName)
{
    const auto onDisk = juce::File (ZQ_SOURCE_DIR).getChildFile ("resources/notices/THIRD-PARTY-NOTICES.txt");
    ASSERT_TRUE (onDisk.existsAsFile());

    int size = 0;
    // The resource is looked up under a name other than the file's own, and its size and bytes
    // must match the file on disk exactly.
    const auto* bytes = OrvaneNoticesData::getNamedResource ("THIRDPARTYNOTICES_txt", size);
    ASSERT_NE (bytes, nullptr);
    EXPECT_EQ (size, (int) onDisk.getSize());
    EXPECT_EQ (juce::String::fromUTF8 (bytes, size), onDisk.loadFileAsString());
    EXPECT_STREQ (OrvaneNoticesData::getNamedResourceOriginalFilename ("THIRDPARTYNOTICES_txt"),
                  "THIRD-PARTY-NOTICES.txt");

    for (const char* name :
         {"thirdpartynotices_txt", "THIRD-PARTY-NOTICES.txt", "THIRDPARTYNOTICES", "", (const char*) nullptr})
    {
        // Starts at 5, so the check below proves that a failed lookup sets the size to zero rather
        // than leaving it unchanged.
        int missingSize = 5;
        EXPECT_EQ (OrvaneNoticesData::getNamedResource (name, missingSize), nullptr) << (name ? name : "(null)");
        EXPECT_EQ (missingSize, 0);
        // Only the resource lookup is given the null name; the original-filename lookup is checked
        // just for the other names.
        if (name != nullptr)
            EXPECT_EQ (OrvaneNoticesData::getNamedResourceOriginalFilename (name), nullptr);
    }
}

TEST (NoticesData, TextNamesEveryComponentTheBinaryCarries)
{
    // Each heading is checked on its own, so a component missing from the text fails with that
    // heading printed.
    const auto text = orvanenotices::noticesText();
    EXPECT_TRUE (text.startsWith ("ZQ-T42 VCA Comp"));
    for (const auto* heading :
         {"1. libsodium", "2. JUCE", "-- libFLAC (linked by JUCE) --", "-- Ogg Vorbis (linked by JUCE) --",
          "-- zlib (linked by JUCE) --", "-- libpng (linked by JUCE) --", "-- libjpeg-turbo (linked by JUCE) --",
          "-- curl (linked by JUCE for HTTPS) --", "-- OpenSSL (TLS for curl) --", "3. DM Sans typeface",
          "4. Roboto Condensed typeface", "GNU GENERAL PUBLIC LICENSE", "SIL OPEN FONT LICENSE Version 1.1",
          "Apache License"})
        EXPECT_TRUE (text.contains (heading)) << heading;
}

TEST (NoticesOverlay, CardGeometryFollowsTheOverlaySize)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> card, textBox, close;
    };
    // In all three cases the text box sits 16 px inside the card's sides and 44 px below its top,
    // and the 96 by 28 close button sits 16 px in from the card's right and 18 px above its
    // bottom: for 1000 by 800, the card's right edge is 860, and 860 - 16 = 844 = 748 + 96.
    const Case cases[] = {
        {1000, 800, {140, 120, 720, 560}, {156, 164, 688, 460}, {748, 634, 96, 28}},
        // Below 240 x 200 the card keeps its minimum and stays centred, reaching past the edges.
        {100, 100, {-50, -30, 200, 160}, {-34, 14, 168, 60}, {38, 84, 96, 28}},
        {500, 400, {20, 20, 460, 360}, {36, 64, 428, 260}, {368, 334, 96, 28}},
    };

    // In the 100 by 100 case, centring a 200 by 160 card gives x = (100 - 200) / 2 = -50 and y =
    // (100 - 160) / 2 = -30.
    for (const auto& c : cases)
    {
        // A fresh window for each case, so no size from an earlier case carries over.
        Window window (c.width, c.height);
        auto& overlay = window.overlay;
        overlay.open();
        EXPECT_EQ (overlay.cardBounds(), c.card) << c.width << "x" << c.height;
        ASSERT_NE (overlay.getTextBox(), nullptr);
        EXPECT_EQ (overlay.getTextBox()->getBounds(), c.textBox) << c.width << "x" << c.height;
        EXPECT_EQ (overlay.getCloseButton()->getBounds(), c.close) << c.width << "x" << c.height;
    }
}

TEST (NoticesOverlay, OpensWithTheTextAndClosesByEscapeCloseOrAClickOutside)
{
    Window window (1000, 800);
    auto& overlay = window.overlay;

    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isShowingText());

    enum class Way
    {
        escape,
        closeButton,
        clickOutside
    };
    // The overlay is reopened on each pass, so one window checks that every way of closing both
    // hides the overlay and frees its text.
    for (auto way : {Way::escape, Way::closeButton, Way::clickOutside})
    {
        overlay.open();
        ASSERT_TRUE (overlay.isVisible());
        ASSERT_TRUE (overlay.isShowingText());
        EXPECT_TRUE (overlay.getTextBox()->getText().startsWith ("ZQ-T42 VCA Comp"));
        EXPECT_TRUE (overlay.getTextBox()->isReadOnly());

        // A click on the card's own background leaves it open.
        overlay.mouseDown (pressAt (overlay, overlay.cardBounds().getCentre().withY (overlay.cardBounds().getY() + 2)));
        EXPECT_TRUE (overlay.isVisible());

        // Escape must report the key as used. The outside press at (10, 10) lies left of and above
        // the card, which starts at (140, 120).
        if (way == Way::escape)
            EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else if (way == Way::closeButton)
            overlay.getCloseButton()->triggerClick();
        else
            overlay.mouseDown (pressAt (overlay, {10, 10}));

        // Closing can finish on the message loop, so the checks wait until the loop has run.
        pumpMessages();
        EXPECT_FALSE (overlay.isVisible());
        EXPECT_FALSE (overlay.isShowingText()) << "the text is freed once the overlay has closed";
    }
}

TEST (NoticesOverlay, OtherKeysTravelOnAndAQuickReopenKeepsTheText)
{
    Window window (800, 600);
    auto& overlay = window.overlay;
    overlay.open();

    // Keys other than Escape return false, so they are not consumed and can reach the components
    // behind the open overlay.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_TRUE (overlay.isVisible());

    // Reopened before the deferred clean-up runs: the clean-up must leave the open card alone.
    overlay.dismiss();
    overlay.open();
    // Pumping after the reopen lets the clean-up queued by dismiss() run, so the checks below show
    // whether it spared the reopened card.
    pumpMessages();
    EXPECT_TRUE (overlay.isVisible());
    ASSERT_TRUE (overlay.isShowingText());
    EXPECT_FALSE (overlay.getTextBox()->getText().isEmpty());
}

TEST (NoticesOverlay, MenuItemOpensTheOverlayAndDoesNothingOnceItHasGone)
{
    juce::PopupMenu menu;
    auto window = std::make_unique<Window> (800, 600);
    auto* overlay = &window->overlay;
    orvanenotices::addMenuItem (menu, *overlay, 7);

    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    auto& item = items.getItem();
    EXPECT_EQ (item.text, juce::String::fromUTF8 ("Third-party notices\xe2\x80\xa6"));
    EXPECT_EQ (item.itemID, 7) << "JUCE's menus trigger no item whose id is 0";
    ASSERT_TRUE (item.action != nullptr);

    // Calling the action directly stands in for the user picking the item from a shown menu.
    item.action();
    EXPECT_TRUE (overlay->isVisible());

    // Destroys the overlay along with the window, while the menu and the action it holds live on.
    window.reset();
    item.action(); // must not touch the destroyed overlay
    // Runs anything the second call queued, so any deferred work aimed at the destroyed overlay
    // would also run here.
    pumpMessages();
}
