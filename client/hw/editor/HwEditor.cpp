/*
 * Builds the plugin window around a processor. A content component holds the menu bar, the
 * optional tray, the faceplate (inside a clip when ears are cropped), the display unit and the
 * info bar. All of it is laid out at a base size and scaled as one by a transform. The display's
 * open state lives in a processor view property; applyDisplayState() turns it into a base height,
 * resize limits and a window size. While the editor is showing, a timer calls tick(), which builds
 * one feed for faceplate and display and repaints other parts only when what they show changes.
 */
#include "client/hw/editor/HwEditor.h"

#include "client/hw/editor/HwShortcuts.h"

#include "OrvaneHwBrand.h"

namespace orvane::hw
{

namespace
{
/** The unit's theme with the brand's typefaces loaded into it. */
Theme brandTheme (const juce::String& themeJson)
{
    auto theme = Theme::fromJson (themeJson);
    theme.loadBrandTypefaces();
    return theme;
}
} // namespace

//==============================================================================
Editor::Editor (Processor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse)
    , processor (processorToUse)
    , theme (brandTheme (processorToUse.getSpec().face.themeJson))
    , lookAndFeel (theme)
    , layout (FaceLayout::forUnit (processorToUse.getSpec()))
    , menuBar (lookAndFeel, brandWordmark(), processorToUse.getSpec().product.model)
{
    menuBar.kind = processor.getSpec().product.kind;

    notices.panelColour = theme.card;
    notices.textColour = theme.cardInk;
    notices.accentColour = theme.accent;
    notices.backdropColour = theme.window;

    // The tooltip window takes the look-and-feel separately. The destructor detaches both before
    // the lookAndFeel member goes away.
    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);

    faceplate = std::make_unique<Faceplate> (processor, faceHost, lookAndFeel, processor.getSpec().face, layout);
    displayUnit =
        std::make_unique<DisplayUnit> (processor, faceHost, lookAndFeel, layout, processor.getSpec().face.displays);
    displayUnit->setFinish (faceplate->finish());
    // Set before any size is asked of the geometry below.
    geometry.displayUnit = displayUnit.get();

    addAndMakeVisible (content);
    content.addAndMakeVisible (menuBar);
    content.addChildComponent (tray);
    // When ears are cropped, the faceplate goes inside unitClip, which clips it to the unit area.
    // unitClip takes no clicks itself but passes them to its children.
    if (geometry.cropsEars())
    {
        unitClip.setInterceptsMouseClicks (false, true);
        content.addAndMakeVisible (unitClip);
        unitClip.addAndMakeVisible (*faceplate);
    }
    else
    {
        content.addAndMakeVisible (*faceplate);
    }
    // Starts hidden; applyDisplayState() shows it when the display is open.
    content.addChildComponent (*displayUnit);
    content.addAndMakeVisible (infoBar);
    addChildComponent (notices);

    menuBar.hasDisplays = displayUnit->hasContent();
    menuBar.onKeyPressed = [this] (const juce::String& key) { commands.keyClicked (key); };
    menuBar.presetName = [this] { return processor.presetDisplayName(); };
    menuBar.compareSlot = [this] { return (int) processor.getCompareSlot(); };
    // Undo is offered when some history entry differs from the present state.
    menuBar.canUndo = [this] { return processor.getUndoHistory().firstDifferentFromNow() >= 0; };
    menuBar.canRedo = [this] { return processor.getUndoHistory().canRedo(); };
    menuBar.learnBanner = [this] { return faceHost.learnBanner(); };
    menuBar.learnMode = [this] { return faceHost.isLearnMode(); };
    menuBar.displayOpen = [this] { return isDisplayOpen(); };
    // Captures this; the destructor clears it.
    processor.getMidiLearn().onChange = [this] { faceHost.learnStateChanged(); };
    updates.onOpenPage = [this] (const juce::String& url) { openExternally (url); };

    baseWidth = geometry.preferredBaseWidth();
    geometry.baseWidth = baseWidth;

    setWantsKeyboardFocus (true);
    setResizable (true, true);
    // Starts out of step with the open state, so the first applyDisplayState() always lays
    // everything out.
    displayApplied = !isDisplayOpen();
    applyDisplayState();
}

Editor::~Editor()
{
    // The timer stops first so no tick runs during teardown. Then the callback that captures this
    // is dropped.
    stopTimer();
    processor.getMidiLearn().onChange = nullptr;
    processor.getTaps().wantSamples.store (false, std::memory_order_relaxed);
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void Editor::layoutContent()
{
    // Everything here is laid out in base, unscaled units; resized() scales the content as a
    // whole.
    content.setBounds (0, 0, baseWidth, baseHeight);
    menuBar.setBounds (0, 0, baseWidth, juce::roundToInt (theme.menuBarHeight));

    const auto unitShape = geometry.shape();
    // Only the tall and compact shapes show the tray; otherwise it gets empty bounds.
    const auto showsTray = unitShape == EditorGeometry::tall || unitShape == EditorGeometry::compact;
    tray.setVisible (showsTray);
    tray.tall = unitShape == EditorGeometry::tall;
    tray.earWidth = theme.earWidth;
    tray.setBounds (showsTray ? geometry.trayArea().toNearestInt() : juce::Rectangle<int>());

    const auto unit = geometry.unitArea();
    const auto c = geometry.earCrop();
    if (geometry.cropsEars())
    {
        unitClip.setBounds (unit.toNearestInt());
        // The faceplate is scaled so its width without both crops fills the unit area, and shifted
        // left by one crop, which unitClip cuts away. Example: layout width 500, crop 20, unit
        // width 920 give s = 2, so the faceplate is 1000 wide at x = -40.
        const auto s = unit.getWidth() / (layout.width - 2.0f * c);
        faceplate->setBounds (juce::roundToInt (-c * s), 0, juce::roundToInt (s * layout.width),
                              juce::roundToInt (unit.getHeight()));
    }
    else
    {
        faceplate->setBounds (unit.toNearestInt());
    }

    const auto sideBySide = unitShape == EditorGeometry::tall;
    // The display unit is only laid out again and repainted when side-by-side mode actually
    // changes.
    if (displayUnit->isSideBySide() != sideBySide)
    {
        displayUnit->setSideBySide (sideBySide);
        displayUnit->resized();
        displayUnit->repaint();
    }
    displayUnit->setBounds (geometry.displayArea().toNearestInt());

    infoBar.setBounds (juce::roundToInt (theme.sideMargin),
                       juce::roundToInt ((float) baseHeight - theme.infoBarGap - theme.infoBarHeight),
                       juce::roundToInt ((float) baseWidth - 2.0f * theme.sideMargin),
                       juce::roundToInt (theme.infoBarHeight));
}

bool Editor::isDisplayOpen() const
{
    // Open only when the view property (default true) says so and the display unit has content.
    return (bool) processor.getViewProperty ("displayOpen", true) && displayUnit->hasContent();
}

void Editor::setDisplayOpen (bool shouldBeOpen)
{
    processor.setViewProperty ("displayOpen", shouldBeOpen);
    applyDisplayState();
}

void Editor::applyDisplayState()
{
    const auto open = isDisplayOpen();
    const auto w = getWidth();
    // Returns early when nothing changed, unless the editor has no width yet, as on the call from
    // the constructor.
    if (open == displayApplied && w > 0)
        return;

    // Keeps the current zoom across the change: the user's chosen scale if there is one, else the
    // scale resized() last applied, or 1 before the editor has a size.
    const auto scale = w <= 0 ? 1.0 : chosenScale > 0.0 ? chosenScale : (double) contentScale;

    displayApplied = open;
    geometry.displayShown = open;
    baseHeight = geometry.baseHeightFor (open);
    layoutContent();
    displayUnit->setVisible (open);

    // Resizing runs from 75% to 200% of the base size, with the base aspect ratio fixed. Example:
    // a base of 800 × 400 allows 600 × 300 up to 1600 × 800.
    setResizeLimits (juce::roundToInt (0.75 * baseWidth), juce::roundToInt (0.75 * baseHeight), 2 * baseWidth,
                     2 * baseHeight);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);

    setSize (juce::roundToInt (baseWidth * scale), juce::roundToInt (baseHeight * scale));
    menuBar.repaint();
}

//==============================================================================
void Editor::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeel.theme.window);
}

void Editor::chooseScale (double scale)
{
    chosenScale = scale;
    // Stamped so that resized() can tell the host's reply to this setSize() from a later resize by
    // the user.
    chosenAtMs = juce::Time::getMillisecondCounterHiRes();
    keptSize = {};
    setSize (juce::roundToInt (baseWidth * scale), juce::roundToInt (baseHeight * scale));
}

void Editor::resized()
{
    const auto w = (double) getWidth(), h = (double) getHeight();
    // The width decides unless the height, rounded either way, cannot hold the content at that scale.
    auto s = baseWidth > 0 ? w / baseWidth : 1.0;
    // The 1 px slack absorbs rounding. Example: with base 800 × 400, a 1000 × 499 window still
    // scales by width (1.25). At 1000 × 450 the height rules and s is 1.125.
    if (baseHeight > 0 && baseHeight * s > h + 1.0)
        s = h / baseHeight;

    // A host whose window cannot shrink answers a smaller size with the larger one it keeps: the content stays at
    // the chosen scale, centred. Any other size afterwards is the user's and the content fills it again.
    if (chosenScale > 0.0)
    {
        const juce::Rectangle<int> asked (juce::roundToInt (baseWidth * chosenScale),
                                          juce::roundToInt (baseHeight * chosenScale));
        const auto size = getLocalBounds();
        const auto answering = juce::Time::getMillisecondCounterHiRes() - chosenAtMs < hostAnswerMs;
        if (size == asked)
            s = chosenScale;
        else if (size == keptSize || (keptSize.isEmpty() && answering && size.getWidth() >= asked.getWidth() &&
                                      size.getHeight() >= asked.getHeight()))
        {
            keptSize = size;
            s = chosenScale;
        }
        else
        {
            // Any other size drops the chosen scale, and the content fits the window again.
            chosenScale = 0.0;
            keptSize = {};
        }
    }

    contentScale = (float) s;
    // Centres the scaled content. Offsets are clamped at zero, so content larger than the window
    // stays at the top-left.
    const auto left = 0.5 * (w - baseWidth * s), top = 0.5 * (h - baseHeight * s);
    content.setTransform (juce::AffineTransform::scale (contentScale)
                              .translated ((float) juce::jmax (0.0, left), (float) juce::jmax (0.0, top)));
    // The look-and-feel's scale is held within 0.5 to 3, even when the content scale goes beyond
    // that range.
    lookAndFeel.scale = juce::jlimit (0.5f, 3.0f, contentScale);
    // Text sizes set the key bar's layout (the brand block's width): lay it out again when they change.
    if (const auto smallest = legibleTextPixels / contentScale; smallest != lookAndFeel.theme.smallestText)
    {
        // In base units, so at content scale 2 the smallest text is half as many base units and
        // keeps the same screen size.
        lookAndFeel.theme.smallestText = smallest;
        menuBar.resized();
        content.repaint();
    }
    // The notices cover the whole editor, unscaled, outside the content transform.
    notices.setBounds (getLocalBounds());
}

void Editor::visibilityChanged()
{
    updateTimer();
}

void Editor::parentHierarchyChanged()
{
    updateTimer();
}

void Editor::Content::paint (juce::Graphics& g)
{
    const auto& t = lookAndFeel.theme;
    g.setGradientFill (juce::ColourGradient::vertical (t.window, 0.0f, t.window.darker (0.5f), (float) getHeight()));
    g.fillAll();
}

//==============================================================================
void Editor::updateTimer()
{
    // The timer runs only while the editor is showing. Each time it starts, feedAssembler is
    // restarted first.
    if (!isShowing())
        stopTimer();
    else if (!isTimerRunning())
    {
        feedAssembler.restart();
        startTimerHz (tickHz);
    }
}

void Editor::timerCallback()
{
    tick();
}

void Editor::tick()
{
    // Converts milliseconds to seconds. The overload that takes a time lets a tick be driven with
    // any clock.
    tick (juce::Time::getMillisecondCounterHiRes() / 1000.0);
}

void Editor::tick (double nowSeconds)
{
    // The open state is read again every tick, so a change to the view property or to the display
    // unit's content gets applied here.
    if (isDisplayOpen() != displayApplied)
        applyDisplayState();

    // Samples are asked for only while the display is shown and the display unit wants them.
    const auto feed = feedAssembler.assemble (processor.getTaps(), processor.getSampleRate(),
                                              displayApplied && displayUnit->wantsSamples(), nowSeconds);
    faceplate->feed (feed);
    if (displayApplied)
        displayUnit->feed (feed);

    // The signature packs everything the bar shows into one string, so the bar repaints only when
    // one of those things changes.
    if (auto signature = barSignature(); signature != barSignatureCache)
    {
        barSignatureCache = std::move (signature);
        menuBar.repaint();
    }

    // While a parameter is armed or learn mode is on, the faceplate, the display and the MIDI key
    // repaint every tick.
    if (faceHost.armedParam().isNotEmpty() || faceHost.isLearnMode())
    {
        faceplate->repaint();
        displayUnit->repaint();
        menuBar.repaint (menuBar.keyArea ("MIDI").getSmallestIntegerContainer());
    }

    if (auto text = infoTextUnderMouse(); text != infoBar.text)
    {
        infoBar.text = std::move (text);
        infoBar.repaint();
    }
}

juce::String Editor::infoTextUnderMouse() const
{
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    // Only components inside this editor supply info text. A tooltip's line breaks become three
    // spaces so it fits on one bar line.
    if (under == nullptr || (under != this && !isParentOf (under)))
        return {};
    if (auto* client = dynamic_cast<juce::TooltipClient*> (under))
        return client->getTooltip().replace ("\n", "   ");
    return {};
}

bool Editor::isInfoBarInSight() const
{
    // The info bar stands in for tooltips only when it is showing, not covered by a notice, and
    // wholly inside both the top-level window and its screen's user area.
    if (!infoBar.isShowing() || notices.isVisible())
        return false;

    const auto bar = infoBar.getScreenBounds();
    auto* top = getTopLevelComponent();
    if (top == nullptr || !top->getScreenBounds().contains (bar))
        return false;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bar);
    return display != nullptr && display->userArea.contains (bar);
}

juce::String Editor::Tooltips::getTipFor (juce::Component& c)
{
    // Suppresses tooltips only for this editor's own components while the info bar shows their
    // text.
    if (editor.isInfoBarInSight() && (&c == &editor || editor.isParentOf (&c)))
        return {};
    return juce::TooltipWindow::getTipFor (c);
}

juce::String Editor::barSignature() const
{
    const auto& undo = processor.getUndoHistory();
    return processor.presetDisplayName() + "|" + juce::String ((int) processor.getCompareSlot()) + "|" +
           (undo.firstDifferentFromNow() >= 0 ? "1" : "0") + (undo.canRedo() ? "1" : "0") + "|" +
           faceHost.learnBanner();
}

juce::Image Editor::snapshot (float scale)
{
    return createComponentSnapshot (getLocalBounds(), true, scale);
}

//==============================================================================
void Editor::repaintViews()
{
    menuBar.repaint();
    faceplate->repaint();
    displayUnit->repaint();
}

bool Editor::keyPressed (const juce::KeyPress& key)
{
    auto& learn = processor.getMidiLearn();
    // Escape leaves learn mode and cancels a pending learn. It is consumed only when there is
    // learning to stop.
    if (key == juce::KeyPress::escapeKey && (learn.getState() != MidiLearn::idle || learn.isLearnMode()))
    {
        learn.setLearnMode (false);
        learn.cancel();
        return true;
    }

    // Keys with no shortcut return false, so other components can handle them.
    if (const auto command = shortcutCommand (key); command.isNotEmpty())
    {
        commands.keyClicked (command);
        return true;
    }
    return false;
}

void Editor::openExternally (const juce::String& urlOrPath)
{
    // A set onOpenExternally handles every request. Otherwise https links open in the default
    // browser, and anything else is started as a file.
    if (onOpenExternally)
    {
        onOpenExternally (urlOrPath);
        return;
    }

    if (urlOrPath.startsWith ("https://"))
        juce::URL (urlOrPath).launchInDefaultBrowser();
    else
        juce::File (urlOrPath).startAsProcess();
}

} // namespace orvane::hw
