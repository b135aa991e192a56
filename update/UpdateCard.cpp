/*
 * Draws the update checker's overlay card and lays out its children. configure reads the checker's
 * state and release, then picks the title, text and button captions for that state and shows only
 * the children with something to show. After that it lays out and takes focus. refreshProgress
 * copies the byte counts and fraction into the bar and its caption; in the verifying state it
 * turns the bar into a busy indicator instead. The buttons and Escape call back into the checker,
 * which owns the card and decides what each click means.
 */
#include "update/UpdateCard.h"

#include "update/UpdateChecker.h"

#include <cmath>

namespace orvane::update
{
namespace
{
juce::String ellipsis()
{
    return juce::String::fromUTF8 ("\xe2\x80\xa6");
}

// Measures the label's text wrapped by word at the given width, plus 4 pixels of slack. A hidden
// or empty label measures 0, which resized reads as "no row". The width is kept at least 1 so the
// layout never gets a zero width.
int textHeight (const juce::Label& label, int width)
{
    if (!label.isVisible() || label.getText().isEmpty())
        return 0;

    juce::AttributedString text;
    text.append (label.getText(), label.getFont());
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (text, (float) juce::jmax (width, 1));
    return (int) std::ceil (layout.getHeight()) + 4;
}
} // namespace

//==============================================================================
UpdateCard::Bar::Bar()
{
    // Never shown: a child only so that its colours come from the card's look-and-feel.
    addChildComponent (bar);
    setInterceptsMouseClicks (false, false);
}

void UpdateCard::Bar::paint (juce::Graphics& g)
{
    // A negative progress means busy with no known amount. The look-and-feel animates that only
    // while repainted, so a 30 Hz timer keeps it moving. The timer starts here only while the bar
    // is on screen.
    if (progress < 0.0 && isShowing() && !isTimerRunning())
        startTimerHz (30);

    // The inner ProgressBar reads shown through the reference it was built with, so the value is
    // copied before drawing.
    shown = progress;
    bar.setBounds (getLocalBounds());
    // A caption only for a known amount: a progress of 0.374 rounds to "37%". The busy bar gets no
    // text.
    const auto text = progress >= 0.0 ? juce::String (juce::roundToInt (100.0 * progress)) + "%" : juce::String();
    getLookAndFeel().drawProgressBar (g, bar, getWidth(), getHeight(), progress, text);
}

void UpdateCard::Bar::timerCallback()
{
    repaint();

    // Stops once the amount is known again or the bar has left the screen. The next paint with a
    // negative progress starts the timer again.
    if (progress >= 0.0 || !isShowing())
        stopTimer();
}

//==============================================================================
UpdateCard::UpdateCard (UpdateChecker& o)
    : owner (o)
{
    // The card covers the whole host, so taking clicks and focus here keeps every click and key
    // away from the host under the overlay.
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);

    titleLabel.setFont (juce::Font (19.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::topLeft);
    textLabel.setFont (juce::Font (14.5f));
    textLabel.setJustificationType (juce::Justification::topLeft);

    notesEditor.setMultiLine (true, true);
    notesEditor.setReadOnly (true);
    notesEditor.setScrollbarsShown (true);
    notesEditor.setCaretVisible (false);
    notesEditor.setFont (juce::Font (14.0f));

    progressLabel.setFont (juce::Font (13.0f));
    progressLabel.setJustificationType (juce::Justification::centredLeft);

    primaryButton.setComponentID ("primary");
    secondaryButton.setComponentID ("secondary");

    for (auto* button : {&primaryButton, &secondaryButton})
    {
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->setWantsKeyboardFocus (true);
    }

    // What the primary button does depends on the checker's state, so the checker decides. The
    // secondary button closes the card, and closeCard also stops and discards a job while the
    // checker is busy.
    primaryButton.onClick = [this] { owner.primaryClicked(); };
    secondaryButton.onClick = [this] { owner.closeCard(); };

    // Every child starts hidden; configure shows only the ones the current state uses.
    for (auto* child : std::initializer_list<juce::Component*>{&titleLabel, &textLabel, &notesEditor, &progressBar,
                                                               &progressLabel, &primaryButton, &secondaryButton})
        addChildComponent (child);
}

UpdateCard::~UpdateCard()
{
    // Drops the look-and-feel the checker may have set before the card goes away.
    setLookAndFeel (nullptr);
}

void UpdateCard::configure()
{
    const auto state = owner.getState();
    const auto& release = owner.getRelease();
    // A release without a name still gives whole sentences.
    const auto name = release.name.isNotEmpty() ? release.name : juce::String ("this plug-in");
    const auto v = release.version.toString();
    // Apple builds open an installer, while other systems only show the file. This changes the
    // captions for offering, readyToInstall and installerOpen.
    const auto mac = thisPlatformKey().startsWith ("mac");
    juce::String title, text, primary, secondary;

    switch (state)
    {
        case UpdateChecker::checking:
            title = "Checking for updates" + ellipsis();
            text = "Asking the Orvane update server for the latest version.";
            secondary = "Cancel";
            break;
        case UpdateChecker::showingUpToDate:
            title = "You're up to date (" + owner.getInstalledVersion() + ")";
            text = "There is no newer version of " + name + ".";
            primary = "OK";
            break;
        case UpdateChecker::offering:
            title = "Version " + v + " is available";
            text = "You have " + owner.getInstalledVersion() + ". What's new:";
            primary = mac ? "Download and install" : "Download";
            secondary = "Later";
            break;
        case UpdateChecker::downloading:
            title = "Downloading " + name + " " + v + ellipsis();
            text = "You can keep working while it downloads.";
            secondary = "Cancel";
            break;
        case UpdateChecker::verifying:
            title = "Checking the download" + ellipsis();
            text = "Making sure it is exactly the signed release.";
            break;
        case UpdateChecker::readyToInstall:
            if (mac)
            {
                title = "Close your DAW to finish";
                text = "The installer opens next. Save your session and quit your DAW (and any other app using " +
                       name + ") before you click Install -- a plug-in that is in use cannot be replaced.";
                primary = "Open the installer";
            }
            else
            {
                // Linux has no installer to open: the user unpacks the archive and runs its install script.
                title = "Downloaded and verified";
                text = "To finish, quit your DAW, unpack the download and run install.sh in the folder it makes (or "
                       "install the .deb from the download page instead).";
                primary = "Show the download";
            }

            secondary = "Later";
            break;
        case UpdateChecker::installerOpen:
            if (mac)
            {
                title = "The installer is open";
                text = "Save your work, close your DAW, then follow the installer's steps. " + name + " " + v +
                       " is ready the next time you open your DAW.";
            }
            else
            {
                title = "The download is shown";
                text = "Quit your DAW, unpack " + juce::File (owner.getDownloadedFile()).getFileName() +
                       " and run install.sh in the folder it makes. " + name + " " + v +
                       " is ready the next time you open your DAW.";
            }

            primary = "OK";
            break;
        case UpdateChecker::showingMessage:
            title = owner.getMessageTitle();
            text = owner.getMessageText();
            primary = "Open download page";
            secondary = "Close";
            break;
        // hidden and any other state leave every text empty, so every label and button is hidden
        // below.
        default:
            break;
    }

    titleLabel.setText (title, juce::dontSendNotification);
    textLabel.setText (text, juce::dontSendNotification);
    primaryButton.setButtonText (primary);
    secondaryButton.setButtonText (secondary);
    // The notes are filled in every state but shown only while offering.
    notesEditor.setText (release.notes.isNotEmpty() ? release.notes : juce::String ("(No release notes.)"), false);

    titleLabel.setVisible (title.isNotEmpty());
    textLabel.setVisible (text.isNotEmpty());
    primaryButton.setVisible (primary.isNotEmpty());
    secondaryButton.setVisible (secondary.isNotEmpty());
    notesEditor.setVisible (state == UpdateChecker::offering);
    const auto showsProgress = state == UpdateChecker::downloading || state == UpdateChecker::verifying;
    progressBar.setVisible (showsProgress);
    progressLabel.setVisible (showsProgress);

    // Progress is filled in before layout, so the bar holds current values when it first appears.
    // resized is called directly because the bounds may be unchanged while the set of visible
    // children changed.
    refreshProgress();
    resized();
    repaint();

    // Focus is taken only on screen. Without a visible primary button, the card itself takes focus
    // so keyPressed still receives Escape.
    if (isShowing())
    {
        if (primaryButton.isVisible())
            primaryButton.grabKeyboardFocus();
        else
            grabKeyboardFocus();
    }
}

void UpdateCard::refreshProgress()
{
    // Any state but verifying shows decimal megabytes with one decimal. For example, 12345678 of
    // 50000000 bytes reads "12.3 of 50.0 MB". Verifying has no measurable amount, so the bar goes
    // busy.
    if (owner.getState() != UpdateChecker::verifying)
    {
        progressBar.progress = owner.getProgressFraction();
        progressLabel.setText (juce::String ((double) owner.getBytesReceived() / 1000000.0, 1) + " of " +
                                   juce::String ((double) owner.getInstaller().size / 1000000.0, 1) + " MB",
                               juce::dontSendNotification);
    }
    else
    {
        progressBar.progress = -1.0;
        progressLabel.setText ("Checking size and checksum" + ellipsis(), juce::dontSendNotification);
    }

    progressBar.repaint();
}

void UpdateCard::paint (juce::Graphics& g)
{
    // Dims the whole host under the card.
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    g.setColour (background);
    g.fillRoundedRectangle (cardArea.toFloat(), 10.0f);

    g.setColour (background.contrasting (0.18f));
    // The outline is inset by half a pixel so its 1-pixel stroke stays inside the filled card.
    g.drawRoundedRectangle ((float) cardArea.getX() + 0.5f, (float) cardArea.getY() + 0.5f,
                            juce::jmax (0.0f, (float) cardArea.getWidth() - 1.0f),
                            juce::jmax (0.0f, (float) cardArea.getHeight() - 1.0f), 10.0f, 1.0f);
}

void UpdateCard::resized()
{
    // The card is at most 492 pixels wide, with a 16-pixel margin on each side. Text width b is
    // the card width minus 22 pixels of padding on each side: a - 32 - 44.
    const auto a = juce::jmin (getWidth(), 492);
    const auto cardWidth = a - 32;
    const auto b = a - 76;

    const auto t = textHeight (titleLabel, b);
    const auto d = textHeight (textLabel, b);
    const auto anyButton = primaryButton.isVisible() || secondaryButton.isVisible();

    // Natural height: the title, then the text with an 8-pixel gap, then 54 for the button row, 56
    // for progress, and 44 of padding. For example, title 30 and text 22 with buttons and no
    // progress give 30 + 22 + 8 + 54 + 44 = 158.
    auto h = (d < 1 ? t : t + d + 8) + (anyButton ? 54 : 0) + (progressBar.isVisible() ? 56 : 0) + 44;
    // The card keeps a 16-pixel margin above and below inside the host.
    const auto m = getHeight() - 32;

    auto n = 0;

    // The notes take the spare height less 10, up to 140 pixels. With under 58 pixels spare they
    // get 48, and the clamp below then trims the card. For example, a host 500 high gives m 468,
    // so a natural 158 leaves 310 spare, n = 140, and h = 308.
    if (notesEditor.isVisible())
        n = m - h >= 58 ? juce::jmin (m - h, 150) - 10 : 48;

    if (n > 0)
        h += n + 10;

    // Once clamped, the card may be shorter than its contents; place then shortens the children
    // instead of letting them spill past the card.
    h = juce::jmin (h, m);

    cardArea = {getWidth() / 2 - cardWidth / 2, getHeight() / 2 - h / 2, cardWidth, h};

    const auto x = cardArea.getX() + 22;
    const auto width = juce::jmax (b, 0);
    auto y = cardArea.getY() + 22;
    const auto r = juce::jmax (h - 44, 0);
    auto room = r;

    // Each call uses up its gap and then its height from what is left of the inner height r. On a
    // short card, later children get less height, down to 0.
    const auto place = [&] (juce::Component& item, int gap, int height)
    {
        const auto g = juce::jmin (gap, room);
        y += g;
        room -= g;
        const auto taken = juce::jmin (height, room);
        item.setBounds (x, y, width, taken);
        y += taken;
        room -= taken;
    };

    place (titleLabel, 0, t);

    if (d >= 1)
        place (textLabel, 8, d);

    if (n > 0)
        place (notesEditor, 10, n);

    if (progressBar.isVisible())
    {
        place (progressBar, 14, 18);
        place (progressLabel, 6, 18);
    }

    // Buttons sit on the bottom edge of the inner area, wherever the stacked children ended. They
    // are up to 34 pixels high and lower on a tiny card.
    const auto buttonHeight = juce::jmin (r, 34);
    const auto buttonY = cardArea.getY() + 22 + r - buttonHeight;
    const auto w = juce::jmax (cardArea.getWidth() - 44, 0);
    auto right = cardArea.getX() + 22 + w;
    auto rest = w;

    if (primaryButton.isVisible())
    {
        // The primary button goes rightmost. Its width is its best width at 34 pixels plus 24, at
        // least 96, and never more than the width still free.
        const auto bw = juce::jmin (rest, juce::jmax (96, primaryButton.getBestWidthForHeight (34) + 24));
        right -= bw;
        rest -= bw;
        primaryButton.setBounds (right, buttonY, bw, buttonHeight);

        const auto gap = juce::jmin (10, rest);
        right -= gap;
        rest -= gap;
    }

    // The secondary button goes left of the primary with a 10-pixel gap, or at the right edge when
    // there is no primary button.
    if (secondaryButton.isVisible())
    {
        const auto bw = juce::jmin (rest, juce::jmax (96, secondaryButton.getBestWidthForHeight (34) + 24));
        secondaryButton.setBounds (right - bw, buttonY, bw, buttonHeight);
    }
}

bool UpdateCard::keyPressed (const juce::KeyPress& key)
{
    // Escape does what Cancel or Close would; the short check of a downloaded file has neither and runs to its end.
    if (key == juce::KeyPress::escapeKey &&
        (secondaryButton.isVisible() || owner.getState() != UpdateChecker::verifying))
        owner.closeCard();

    // Every key counts as handled, so no key reaches the host while the card has focus.
    return true;
}

} // namespace orvane::update
