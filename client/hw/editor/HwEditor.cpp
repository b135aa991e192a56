#include "client/hw/editor/HwEditor.h"

#include "client/hw/processor/HwPresetFile.h"

#include "OrvaneHwBrand.h"

#include <cmath>

namespace orvane::hw
{

namespace
{

constexpr int kFirstUserPresetId = 10000;
constexpr double kLearnedBannerMs = 2500.0;

juce::String ellipsis()
{
    return juce::String::fromUTF8 ("\xe2\x80\xa6");
}

/** The unit's theme with the brand's typefaces loaded into it. */
Theme brandTheme (const juce::String& themeJson)
{
    auto theme = Theme::fromJson (themeJson);
    theme.loadBrandTypefaces();
    return theme;
}

float roundHalfAwayFromZero (float value)
{
    return value < 0.0f ? -std::floor (-value + 0.5f) : std::floor (value + 0.5f);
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
    menuBar.kind = product().kind;

    notices.panelColour = theme.card;
    notices.textColour = theme.cardInk;
    notices.accentColour = theme.accent;
    notices.backdropColour = theme.window;

    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);

    faceplate = std::make_unique<Faceplate> (processor, *this, lookAndFeel, processor.getSpec().face, layout);
    displayUnit =
        std::make_unique<DisplayUnit> (processor, *this, lookAndFeel, layout, processor.getSpec().face.displays);
    displayUnit->setFinish (faceplate->finish());

    addAndMakeVisible (content);
    content.addAndMakeVisible (menuBar);
    content.addChildComponent (tray);
    const auto cropsEars = shape() == slim && layout.panelMm.x > 470.0f && layout.width > 0.0f && earCrop() > 0.0f;
    if (cropsEars)
    {
        unitClip.setInterceptsMouseClicks (false, true);
        content.addAndMakeVisible (unitClip);
        unitClip.addAndMakeVisible (*faceplate);
    }
    else
    {
        content.addAndMakeVisible (*faceplate);
    }
    content.addChildComponent (*displayUnit);
    content.addAndMakeVisible (infoBar);
    addChildComponent (notices);

    menuBar.hasDisplays = displayUnit->hasContent();
    menuBar.onKeyPressed = [this] (const juce::String& key) { keyClicked (key); };
    menuBar.presetName = [this] { return processor.presetDisplayName(); };
    menuBar.compareSlot = [this] { return (int) processor.getCompareSlot(); };
    menuBar.canUndo = [this] { return processor.getUndoHistory().firstDifferentFromNow() >= 0; };
    menuBar.canRedo = [this] { return processor.getUndoHistory().canRedo(); };
    menuBar.learnBanner = [this] { return learnBanner(); };
    menuBar.learnMode = [this] { return isLearnMode(); };
    menuBar.displayOpen = [this] { return isDisplayOpen(); };
    processor.getMidiLearn().onChange = [this] { learnStateChanged(); };
    updates.onOpenPage = [this] (const juce::String& url) { openExternally (url); };

    baseWidth = juce::roundToInt (theme.windowWidth);
    if (shape() == slim && layout.height > 0.0f)
    {
        const auto c = earCrop();
        const auto w = (layout.width - 2.0f * c) * 132.0f / layout.height;
        baseWidth =
            juce::jmax (baseWidth, juce::roundToInt (juce::jmax (w, theme.windowWidth - 2.0f * theme.sideMargin) +
                                                     2.0f * theme.sideMargin));
    }

    setWantsKeyboardFocus (true);
    setResizable (true, true);
    displayApplied = !isDisplayOpen();
    applyDisplayState();
}

Editor::~Editor()
{
    stopTimer();
    processor.getMidiLearn().onChange = nullptr;
    processor.getTaps().wantSamples.store (false, std::memory_order_relaxed);
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

const ProductInfo& Editor::product() const noexcept
{
    return processor.getSpec().product;
}

//==============================================================================
Editor::Shape Editor::shape() const
{
    const auto panelW = layout.panelMm.x;
    const auto panelH = layout.panelMm.y;
    if (panelW <= 0.0f || panelH <= 0.0f)
        return standard;
    if (panelW / panelH < 1.2f)
        return tall;
    if (panelW < 300.0f)
        return compact;
    if (panelH < 60.0f)
        return slim;
    return standard;
}

float Editor::earCrop() const
{
    const auto imgW = layout.width;
    if (!(layout.panelMm.x > 470.0f) || shape() != slim || imgW <= 0.0f)
        return 0.0f;

    const auto c = roundHalfAwayFromZero (17.0f * imgW / layout.panelMm.x);
    for (const auto& zone : layout.zones)
        if (zone.rect.getX() < c || zone.rect.getRight() > imgW - c)
            return 0.0f;
    return c;
}

juce::Rectangle<float> Editor::unitArea() const
{
    const auto top = theme.menuBarHeight + theme.gapBarUnit;
    const auto inner = (float) baseWidth - 2.0f * theme.sideMargin;
    const auto aspect = layout.width > 0.0f ? layout.height / layout.width : 0.3f;

    switch (shape())
    {
        case tall:
        {
            const auto t = trayArea();
            const auto h = t.getHeight() - 80.0f;
            const auto w = aspect > 0.0f ? h / aspect : h;
            return {t.getX() + 20.0f, t.getY() + 40.0f, w, h};
        }
        case slim:
        {
            const auto c = earCrop();
            const auto a = layout.width - 2.0f * c > 0.0f ? layout.height / (layout.width - 2.0f * c) : 0.1f;
            const auto w = juce::jmax (132.0f / a, theme.windowWidth - 2.0f * theme.sideMargin);
            return {theme.sideMargin + (inner - w) / 2.0f, top, w, a * w};
        }
        case compact:
        {
            const auto p = displayUnit != nullptr ? displayUnit->preferredHeight() : 0.0f;
            const auto s =
                (920.0f - (theme.gapUnitDisplay + top + p + theme.infoBarGap + theme.infoBarHeight + theme.infoBarGap) -
                 28.0f) /
                layout.panelMm.y;
            const auto w = juce::jmin (juce::jmin (s, 3.6f) * layout.panelMm.x, inner);
            return {theme.sideMargin + (inner - w) / 2.0f, top + 14.0f, w, aspect * w};
        }
        case standard:
        default:
            return {theme.sideMargin, top, inner, aspect * inner};
    }
}

juce::Rectangle<float> Editor::trayArea() const
{
    const auto top = theme.menuBarHeight + theme.gapBarUnit;
    if (shape() == tall)
    {
        const auto h = 760.0f - top - theme.gapUnitDisplay - theme.infoBarHeight - theme.infoBarGap;
        const auto a = layout.width > 0.0f ? layout.height / layout.width : 3.5f;
        const auto w = (h - 80.0f) / a + 40.0f;
        const auto x = displayApplied ? theme.sideMargin : ((float) baseWidth - w) / 2.0f;
        return {x, top, w, h};
    }
    if (shape() == compact)
    {
        const auto u = unitArea();
        return {theme.sideMargin, u.getY() - 14.0f, (float) baseWidth - 2.0f * theme.sideMargin, u.getHeight() + 28.0f};
    }
    return {};
}

float Editor::faceHeight() const
{
    switch (shape())
    {
        case tall:
            return trayArea().getHeight();
        case compact:
            return unitArea().getHeight() + 28.0f;
        case standard:
        case slim:
        default:
            return unitArea().getHeight();
    }
}

juce::Rectangle<float> Editor::displayArea() const
{
    const auto top = theme.menuBarHeight + theme.gapBarUnit;
    if (shape() == tall)
    {
        const auto t = trayArea();
        const auto x = t.getRight() + 16.0f;
        return {x, top, (float) baseWidth - theme.sideMargin - x, t.getHeight()};
    }
    return {theme.sideMargin, top + faceHeight() + theme.gapUnitDisplay, (float) baseWidth - 2.0f * theme.sideMargin,
            displayUnit != nullptr ? displayUnit->preferredHeight() : 0.0f};
}

int Editor::baseHeightFor (bool open) const
{
    if (shape() == tall)
        return 760;
    const auto top = theme.menuBarHeight + theme.gapBarUnit;
    const auto displays = open ? theme.gapUnitDisplay + displayUnit->preferredHeight() : 0.0f;
    return juce::roundToInt (top + faceHeight() + displays + theme.infoBarGap + theme.infoBarHeight + theme.infoBarGap);
}

void Editor::layoutContent()
{
    content.setBounds (0, 0, baseWidth, baseHeight);
    menuBar.setBounds (0, 0, baseWidth, juce::roundToInt (theme.menuBarHeight));

    const auto unitShape = shape();
    const auto showsTray = unitShape == tall || unitShape == compact;
    tray.setVisible (showsTray);
    tray.tall = unitShape == tall;
    tray.earWidth = theme.earWidth;
    tray.setBounds (showsTray ? trayArea().toNearestInt() : juce::Rectangle<int>());

    const auto unit = unitArea();
    const auto c = earCrop();
    if (unitShape == slim && layout.panelMm.x > 470.0f && layout.width > 0.0f && c > 0.0f)
    {
        unitClip.setBounds (unit.toNearestInt());
        const auto s = unit.getWidth() / (layout.width - 2.0f * c);
        faceplate->setBounds (juce::roundToInt (-c * s), 0, juce::roundToInt (s * layout.width),
                              juce::roundToInt (unit.getHeight()));
    }
    else
    {
        faceplate->setBounds (unit.toNearestInt());
    }

    const auto sideBySide = unitShape == tall;
    if (displayUnit->isSideBySide() != sideBySide)
    {
        displayUnit->setSideBySide (sideBySide);
        displayUnit->resized();
        displayUnit->repaint();
    }
    displayUnit->setBounds (displayArea().toNearestInt());

    infoBar.setBounds (juce::roundToInt (theme.sideMargin),
                       juce::roundToInt ((float) baseHeight - theme.infoBarGap - theme.infoBarHeight),
                       juce::roundToInt ((float) baseWidth - 2.0f * theme.sideMargin),
                       juce::roundToInt (theme.infoBarHeight));
}

bool Editor::isDisplayOpen() const
{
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
    if (open == displayApplied && w > 0)
        return;

    const auto scale = w > 0 ? (double) w / (double) baseWidth : 1.0;

    displayApplied = open;
    baseHeight = baseHeightFor (open);
    layoutContent();
    displayUnit->setVisible (open);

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

void Editor::resized()
{
    const auto s = baseWidth > 0 ? (float) getWidth() / (float) baseWidth : 1.0f;
    content.setTransform (juce::AffineTransform::scale (s));
    lookAndFeel.scale = juce::jlimit (0.5f, 3.0f, s);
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
    const auto& t = editor.lookAndFeel.theme;
    g.setGradientFill (juce::ColourGradient::vertical (t.window, 0.0f, t.window.darker (0.5f), (float) getHeight()));
    g.fillAll();
}

void Editor::InfoBar::paint (juce::Graphics& g)
{
    const auto& t = editor.lookAndFeel.theme;
    const auto b = getLocalBounds().toFloat();

    g.setColour (juce::Colour (0xff0d0e10));
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                            juce::jmax (b.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);

    const auto x0 = b.getX() + 14.0f;
    const auto wi = juce::jmax (b.getWidth() - 28.0f, 0.0f);
    const auto h = juce::jmax (b.getHeight(), 0.0f);
    const auto labelWidth = juce::jmin (wi, 44.0f);
    const auto labelFont = t.font (8.5f, true).withExtraKerningFactor (0.2f);

    g.setFont (labelFont);
    g.setColour (t.keyInk);
    g.drawText ("HELP", juce::Rectangle<float> (x0, b.getY(), labelWidth, h), juce::Justification::centredLeft, false);

    const auto model = editor.product().model.toUpperCase();
    const auto n = juce::jmin (wi - labelWidth, labelFont.getStringWidthFloat (model) + 4.0f);
    g.setColour (t.inkDim);
    g.drawText (model, juce::Rectangle<float> (x0 + wi - n, b.getY(), n, h), juce::Justification::centredRight, false);

    const auto shown =
        text.isNotEmpty() ? text
                          : juce::String ("Point at any control to see what it does. Drag a knob up or down, Shift for "
                                          "fine, double-click to reset. Right-click any control to MIDI learn.");
    g.setFont (t.font (10.0f, false));
    g.setColour (t.keyInk.withAlpha (0.85f));
    g.drawFittedText (
        shown,
        juce::Rectangle<float> (x0 + labelWidth, b.getY(), juce::jmax (wi - labelWidth - n - 12.0f, 0.0f), h)
            .toNearestInt(),
        juce::Justification::centredLeft, 1, 0.8f);
}

void Editor::Tray::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (tall)
    {
        juce::ColourGradient body (juce::Colour (0xff141518), 0.0f, 0.0f, juce::Colour (0xff141518), w, 0.0f, false);
        body.addColour (0.12, juce::Colour (0xff1d1f23));
        body.addColour (0.88, juce::Colour (0xff1d1f23));
        g.setGradientFill (body);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRect (8.0f, 1.0f, w - 16.0f, 1.0f);
        g.setColour (juce::Colour (0xff050506));
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 8.0f, 1.0f);

        for (const auto railTop : {8.0f, h - 34.0f})
        {
            const juce::Rectangle<float> rail (8.0f, railTop, w - 16.0f, 26.0f);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff2a2c30), rail.getY(),
                                                               juce::Colour (0xff1a1b1e), rail.getBottom()));
            g.fillRoundedRectangle (rail, 4.0f);
            g.setColour (juce::Colours::white.withAlpha (0.03f));
            for (auto x = rail.getX(); x < rail.getRight(); x += 3.0f)
                g.fillRect (x, rail.getY(), 1.0f, rail.getHeight());
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.fillRect (10.0f, railTop, w - 20.0f, 1.0f);

            const auto screwX = (w - 16.0f) / 2.0f + 3.0f;
            const auto screwY = railTop == 8.0f ? 16.0f : h - 26.0f;
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd9dde1), screwX + 3.5f, screwY + 3.0f,
                                                     juce::Colour (0xff3a3d42), screwX + 10.0f, screwY + 10.0f, true));
            g.fillEllipse (screwX, screwY, 10.0f, 10.0f);
            juce::Path slot;
            slot.addRectangle (-3.5f, -0.6f, 7.0f, 1.2f);
            g.setColour (juce::Colour (0xff2a2c2f));
            g.fillPath (slot, juce::AffineTransform::rotation (-0.61f).translated (screwX + 5.0f, screwY + 5.0f));
        }
        return;
    }

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff26282c), 0.0f, juce::Colour (0xff121315), h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.018f));
    for (auto x = 0.0f; x < w; x += 4.0f)
        g.fillRect (x, 0.0f, 1.0f, h);
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.fillRect (2.0f, 1.0f, w - 4.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillRect (earWidth, 0.0f, 1.0f, h);
    g.fillRect (w - earWidth, 0.0f, 1.0f, h);

    for (const auto earX : {0.0f, w - earWidth})
        for (const auto slotY : {12.0f, h - 22.0f})
        {
            const juce::Rectangle<float> slot (earX + (earWidth - 20.0f) / 2.0f, slotY, 20.0f, 10.0f);
            g.setColour (juce::Colour (0xff050506));
            g.fillRoundedRectangle (slot, 5.0f);
            g.setColour (juce::Colours::white.withAlpha (0.18f));
            g.fillRect (slot.getX() + 4.0f, slot.getBottom() - 1.0f, 12.0f, 1.0f);
        }
}

//==============================================================================
void Editor::updateTimer()
{
    if (!isShowing())
        stopTimer();
    else if (!isTimerRunning())
        startTimerHz (tickHz);
}

void Editor::timerCallback()
{
    tick();
}

void Editor::tick()
{
    tick (juce::Time::getMillisecondCounterHiRes() / 1000.0);
}

void Editor::tick (double nowSeconds)
{
    if (isDisplayOpen() != displayApplied)
        applyDisplayState();

    const auto feed = feedAssembler.assemble (processor.getTaps(), processor.getSampleRate(),
                                              displayApplied && displayUnit->wantsSamples(), nowSeconds);
    faceplate->feed (feed);
    if (displayApplied)
        displayUnit->feed (feed);

    if (auto signature = barSignature(); signature != barSignatureCache)
    {
        barSignatureCache = std::move (signature);
        menuBar.repaint();
    }

    if (armedParam().isNotEmpty() || isLearnMode())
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
    if (under == nullptr || (under != this && !isParentOf (under)))
        return {};
    if (auto* client = dynamic_cast<juce::TooltipClient*> (under))
        return client->getTooltip().replace ("\n", "   ");
    return {};
}

juce::String Editor::barSignature() const
{
    const auto& undo = processor.getUndoHistory();
    return processor.presetDisplayName() + "|" + juce::String ((int) processor.getCompareSlot()) + "|" +
           (undo.firstDifferentFromNow() >= 0 ? "1" : "0") + (undo.canRedo() ? "1" : "0") + "|" + learnBanner();
}

juce::String Editor::parameterName (const juce::String& id) const
{
    if (auto* param = processor.parameter (id))
        return param->getName (32).toUpperCase();
    return id;
}

juce::String Editor::learnBanner() const
{
    const auto& learn = processor.getMidiLearn();
    if (const auto armed = armedParam(); armed.isNotEmpty())
        return "Move a MIDI controller for " + parameterName (armed);

    if (learn.getState() == MidiLearn::learned && learnedAtMs > 0.0 &&
        juce::Time::getMillisecondCounterHiRes() - learnedAtMs < kLearnedBannerMs)
        return parameterName (learn.getLastLearnedId()) + juce::String::fromUTF8 (" \xe2\x86\x90 CC ") +
               juce::String (learn.getLearnedCc()) + " (channel " + juce::String (learn.getLearnedChannel()) + ")";

    if (learn.isLearnMode())
        return "MIDI Learn: click a control, then move a controller";

    return {};
}

void Editor::learnStateChanged()
{
    auto& learn = processor.getMidiLearn();
    if (learn.getState() == MidiLearn::heard && armedParam().isEmpty() && !learn.isLearnMode())
        learn.cancel();
    else if (learn.getState() == MidiLearn::learned)
        learnedAtMs = juce::Time::getMillisecondCounterHiRes();

    faceplate->repaint();
    displayUnit->repaint();
    menuBar.repaint();
}

juce::Image Editor::snapshot (float scale)
{
    return createComponentSnapshot (getLocalBounds(), true, scale);
}

//==============================================================================
// FaceHost

void Editor::showLearnMenu (const ControlSpec& spec)
{
    const auto menu = learnMenuFor (spec);
    if (menu.getNumItems() == 0)
        return;

    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().toInt();
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (this)
                       .withStandardItemHeight (juce::roundToInt (28.0f * lookAndFeel.scale))
                       .withTargetScreenArea ({mouse.x, mouse.y, 1, 1});

    auto shown = menu;
    shown.setLookAndFeel (&lookAndFeel);
    shown.showMenuAsync (options,
                         [weak = juce::WeakReference<Editor> (this), spec] (int result)
                         {
                             if (auto* editor = weak.get(); editor != nullptr && result > 0)
                                 editor->chooseLearnItem (spec, result);
                         });
}

bool Editor::isLearnMode() const
{
    return processor.getMidiLearn().isLearnMode();
}

void Editor::learnClicked (const ControlSpec& spec)
{
    if (auto* param = processor.parameter (spec.param))
        processor.getMidiLearn().armFor (param->getParameterID());
}

juce::String Editor::armedParam() const
{
    const auto& learn = processor.getMidiLearn();
    return learn.getState() == MidiLearn::armed ? learn.getArmedId() : juce::String();
}

juce::String Editor::labelFor (const ControlSpec& spec) const
{
    if (spec.label.isNotEmpty())
        return spec.label;
    if (auto* param = processor.parameter (spec.param))
        return param->getName (64);
    return spec.id;
}

juce::String Editor::tooltipFor (const ControlSpec& spec) const
{
    const auto label = labelFor (spec);

    if (spec.param.startsWith ("view:"))
    {
        const auto name = spec.param.fromFirstOccurrenceOf ("view:", false, false);
        const auto v = (int) processor.getViewProperty (juce::Identifier (name.isEmpty() ? "_" : name), 0);
        if (v >= 0 && v < spec.labels.size())
            return label + ": " + spec.labels[v];
        return label;
    }

    auto* param = processor.parameter (spec.param);
    if (param == nullptr)
        return label;

    if (spec.param == bypassId)
        return label + ": " + (param->getValue() >= 0.5f ? "Off (bypassed)" : "On") + "\nSwitches the unit in and out.";

    auto text = label + ": " + param->getCurrentValueAsText();
    if (const auto* ps = processor.paramSpec (spec.param))
    {
        if (ps->help.isNotEmpty())
            text << "\n" << ps->help;
        if (ps->kind == ParamKind::choice)
            text << "\n" << ps->choices.joinIntoString (" / ") << ".";
        else if (ps->kind == ParamKind::number)
            text << "\n"
                 << formatValue (*ps, ps->minValue) << juce::String::fromUTF8 (" \xe2\x80\x93 ")
                 << formatValue (*ps, ps->maxValue) << ". Double-click for " << formatValue (*ps, ps->defaultValue)
                 << ".";
    }
    return text;
}

juce::PopupMenu Editor::learnMenuFor (const ControlSpec& spec) const
{
    juce::PopupMenu menu;
    auto* param = processor.parameter (spec.param);
    if (param == nullptr)
        return menu;

    const auto id = param->getParameterID();
    const auto& learn = processor.getMidiLearn();
    menu.addSectionHeader (labelFor (spec));
    if (armedParam() == id)
        menu.addItem (4, "Cancel MIDI Learn");
    else
        menu.addItem (1, "MIDI Learn");

    int cc = 0, channel = 0;
    if (learn.getMappingFor (id, cc, channel))
        menu.addItem (2, "Forget CC " + juce::String (cc) + " (channel " + juce::String (channel) + ")");
    else
        menu.addItem (2, "No MIDI controller mapped", false);

    menu.addSeparator();
    menu.addItem (3, "Clear all MIDI mappings", !learn.getMappings().empty());
    return menu;
}

void Editor::chooseLearnItem (const ControlSpec& spec, int id)
{
    auto& learn = processor.getMidiLearn();
    auto* param = processor.parameter (spec.param);

    if (id == 1 && param != nullptr)
        learn.armFor (param->getParameterID());
    else if (id == 4)
        learn.cancel();
    else if (id == 2 && param != nullptr)
        learn.removeMapping (param->getParameterID());
    else if (id == 3)
        learn.clearAllMappings();

    repaintViews();
}

//==============================================================================
// Commands

void Editor::repaintViews()
{
    menuBar.repaint();
    faceplate->repaint();
    displayUnit->repaint();
}

void Editor::keyClicked (const juce::String& key)
{
    auto& undo = processor.getUndoHistory();

    if (key == "MENU" || key == "PRESET")
        showMenuAt (buildMainMenu (key == "MENU"), menuBar.keyArea (key), [this] (int id) { chooseMainItem (id); });
    else if (key == "PREV")
        processor.stepPreset (-1);
    else if (key == "NEXT")
        processor.stepPreset (1);
    else if (key == "A")
        processor.selectCompareSlot (Processor::A);
    else if (key == "B")
        processor.selectCompareSlot (Processor::B);
    else if (key == "COPY")
        processor.copyAToB();
    else if (key == "UNDO")
        undo.undo();
    else if (key == "REDO")
        undo.redo();
    else if (key == "SAVE")
        launchSaveChooser();
    else if (key == "MIDI")
        showMenuAt (buildMidiMenu(), menuBar.keyArea (key), [this] (int id) { chooseSettingsItem (id); });
    else if (key == "VIEW")
        setDisplayOpen (!isDisplayOpen());
    else if (key == "SETTINGS")
        showMenuAt (buildSettingsMenu(), menuBar.keyArea (key), [this] (int id) { chooseSettingsItem (id); });
    else if (key == "HELP" && product().manualUrl.isNotEmpty())
        openExternally (product().manualUrl);

    menuBar.repaint();
}

void Editor::showMenuAt (const juce::PopupMenu& menu, juce::Rectangle<float> barArea,
                         std::function<void (int)> onResult)
{
    auto options = juce::PopupMenu::Options().withTargetComponent (&menuBar).withStandardItemHeight (
        juce::roundToInt (28.0f * lookAndFeel.scale));
    if (barArea.getWidth() > 0.0f && barArea.getHeight() > 0.0f)
        options = options.withTargetScreenArea (menuBar.localAreaToGlobal (barArea.getSmallestIntegerContainer()));

    auto shown = menu;
    shown.setLookAndFeel (&lookAndFeel);
    shown.showMenuAsync (options,
                         [weak = juce::WeakReference<Editor> (this), onResult = std::move (onResult)] (int result)
                         {
                             if (weak.get() != nullptr && onResult)
                                 onResult (result);
                         });
}

juce::PopupMenu Editor::buildMainMenu (bool withCommands)
{
    juce::PopupMenu menu;
    const auto& presets = processor.getSpec().presets;
    const auto noUserPreset = processor.getUserPresetName().isEmpty();

    juce::StringArray categories;
    std::vector<juce::PopupMenu> categoryMenus;
    for (const auto i : processor.getProgramOrder())
    {
        if (i < 0 || i >= (int) presets.size())
            continue;
        const auto& name = presets[(size_t) i].name;
        const auto ticked = noUserPreset && processor.getCurrentProgram() == i;
        if (name.contains (" / "))
        {
            const auto category = name.upToFirstOccurrenceOf (" / ", false, false);
            auto index = categories.indexOf (category);
            if (index < 0)
            {
                categories.add (category);
                categoryMenus.emplace_back();
                index = categories.size() - 1;
            }
            categoryMenus[(size_t) index].addItem (i + 1, name.fromFirstOccurrenceOf (" / ", false, false), true,
                                                   ticked);
        }
        else
        {
            menu.addItem (i + 1, name, true, ticked);
        }
    }

    if (!categories.isEmpty())
    {
        menu.addSeparator();
        for (int c = 0; c < categories.size(); ++c)
            menu.addSubMenu (categories[c], categoryMenus[(size_t) c]);
    }

    userPresetFiles.clear();
    const auto folder = PresetFile::defaultFolder (product());
    if (folder.isDirectory())
    {
        userPresetFiles = folder.findChildFiles (juce::File::findFiles, false, "*" + product().presetExtension);
        std::sort (userPresetFiles.begin(), userPresetFiles.end(),
                   [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
    }

    juce::PopupMenu user;
    for (int k = 0; k < userPresetFiles.size(); ++k)
    {
        const auto text = userPresetFiles[k].getFileNameWithoutExtension();
        user.addItem (kFirstUserPresetId + k, text, true, text == processor.getUserPresetName());
    }
    if (userPresetFiles.isEmpty())
        user.addItem (-1, "No saved presets yet", false);
    menu.addSeparator();
    menu.addSubMenu ("User", user);

    if (withCommands)
    {
        const auto& learn = processor.getMidiLearn();
        menu.addSeparator();
        menu.addItem (20001, "Reset to default");
        menu.addItem (20002, "Save preset" + ellipsis());
        menu.addItem (20003, "Load preset" + ellipsis());
        menu.addItem (20004, "Open presets folder");
        menu.addSeparator();
        menu.addItem (20005, "MIDI Learn", true, learn.isLearnMode());
        menu.addItem (20006, "Clear all MIDI mappings", !learn.getMappings().empty());
        menu.addSeparator();
        menu.addItem (20007, "Check for updates" + ellipsis());
        menu.addItem (20008, "Manual", product().manualUrl.isNotEmpty());
    }
    return menu;
}

void Editor::chooseMainItem (int id)
{
    if (id < 1)
        return;

    auto& learn = processor.getMidiLearn();
    if (id <= 9999)
    {
        processor.setCurrentProgram (id - 1);
    }
    else if (id >= kFirstUserPresetId && id <= 20000)
    {
        const auto index = id - kFirstUserPresetId;
        if (index >= 0 && index < userPresetFiles.size())
            loadPresetFile (userPresetFiles[index]);
    }
    else if (id == 20001)
        processor.resetToDefaults();
    else if (id == 20002)
        launchSaveChooser();
    else if (id == 20003)
        launchLoadChooser();
    else if (id == 20004)
        openExternally (PresetFile::ensureDefaultFolder (product()).getFullPathName());
    else if (id == 20005)
        learn.setLearnMode (!learn.isLearnMode());
    else if (id == 20006)
        learn.clearAllMappings();
    else if (id == 20007)
        updates.checkNow();
    else if (id == 20008 && product().manualUrl.isNotEmpty())
        openExternally (product().manualUrl);

    repaintViews();
}

juce::PopupMenu Editor::buildMidiMenu()
{
    const auto& learn = processor.getMidiLearn();
    juce::PopupMenu menu;
    menu.addItem (3, "MIDI Learn", true, learn.isLearnMode());
    menu.addItem (-1, "Or right-click any control", false);
    menu.addSeparator();
    menu.addItem (2, "Clear all MIDI mappings", !learn.getMappings().empty());
    return menu;
}

juce::PopupMenu Editor::buildSettingsMenu()
{
    const auto& learn = processor.getMidiLearn();
    juce::PopupMenu menu;

    juce::PopupMenu sizes;
    const auto current = baseWidth > 0 ? (double) getWidth() / (double) baseWidth : 1.0;
    for (const auto percent : {75, 100, 125, 150, 200})
        sizes.addItem (100 + percent, juce::String (percent) + " %", true,
                       std::abs (current - percent / 100.0) <= 0.01);
    menu.addSubMenu ("Window size", sizes);
    menu.addItem (4, "Show displays and advanced", displayUnit->hasContent(), isDisplayOpen());
    menu.addSeparator();
    menu.addSectionHeader ("MIDI");
    menu.addItem (3, "MIDI Learn", true, learn.isLearnMode());
    menu.addItem (2, "Clear all MIDI mappings", !learn.getMappings().empty());
    menu.addSeparator();
    orvanenotices::addMenuItem (menu, notices);
    menu.addSeparator();
    menu.addItem (1, "About " + product().model + ellipsis());
    menu.addItem (-1, "Version " + product().version, false);
    return menu;
}

void Editor::chooseSettingsItem (int id)
{
    if (id <= 0)
        return;

    auto& learn = processor.getMidiLearn();
    if (id == 3 || id == 2)
    {
        if (id == 3)
            learn.setLearnMode (!learn.isLearnMode());
        else
            learn.clearAllMappings();
        repaintViews();
    }
    else if (id == 1)
        showAbout();
    else if (id == 4)
        setDisplayOpen (!isDisplayOpen());
    else if (id >= 101)
    {
        const auto f = (id - 100) / 100.0;
        setSize (juce::roundToInt (baseWidth * f), juce::roundToInt (baseHeight * f));
    }
}

void Editor::launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> onChosen)
{
    fileChooser =
        std::make_unique<juce::FileChooser> (request.title, request.initial, request.patterns, true, false, this);
    fileChooser->launchAsync (
        request.flags,
        [weak = juce::WeakReference<Editor> (this), onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
        {
            const auto file = chooser.getResult();
            if (weak.get() != nullptr && file != juce::File() && onChosen)
                onChosen (file);
        });
}

void Editor::launchSaveChooser()
{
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

void Editor::launchLoadChooser()
{
    ChooserRequest request;
    request.title = "Load preset";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    request.patterns = "*" + product().presetExtension;
    request.initial = PresetFile::ensureDefaultFolder (product());
    launchChooser (request, [this] (const juce::File& file) { loadPresetFile (file); });
}

bool Editor::loadPresetFile (const juce::File& file)
{
    const auto outcome = PresetFile::load (processor, file);
    if (!outcome.ok)
        showMessage ("The preset was not loaded", outcome.message);
    menuBar.repaint();
    return outcome.ok;
}

bool Editor::savePresetFile (const juce::File& file)
{
    // The chooser asked before replacing the name that was typed; when the extension changes the name, the file
    // that would be replaced is another one, so ask again for that one.
    const auto target = PresetFile::withExtension (product(), file);
    if (target != file && target.existsAsFile())
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::NoIcon)
                           .withTitle ("Replace the preset?")
                           .withMessage ("\"" + target.getFileName() + "\" already exists. Do you want to replace it?")
                           .withButton ("Replace")
                           .withButton ("Cancel")
                           .withAssociatedComponent (this);
        juce::AlertWindow::showAsync (options,
                                      [weak = juce::WeakReference<Editor> (this), target] (int result)
                                      {
                                          if (auto* editor = weak.get(); editor != nullptr && result == 1)
                                              editor->writePresetFile (target);
                                      });
        return false;
    }
    return writePresetFile (target);
}

bool Editor::writePresetFile (const juce::File& file)
{
    const auto outcome = PresetFile::save (processor, file);
    if (!outcome.ok)
        showMessage ("The preset was not saved", outcome.message);
    menuBar.repaint();
    return outcome.ok;
}

void Editor::showMessage (const juce::String& title, const juce::String& text)
{
    auto* window = new juce::AlertWindow (title, text, juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel (&lookAndFeel);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, nullptr, true);
}

void Editor::showAbout()
{
    showMessage (product().model, "Version " + product().version + "\nOrvane\nhttps://orvane.audio");
}

bool Editor::keyPressed (const juce::KeyPress& key)
{
    auto& learn = processor.getMidiLearn();
    if (key == juce::KeyPress::escapeKey && (learn.getState() != MidiLearn::idle || learn.isLearnMode()))
    {
        learn.setLearnMode (false);
        learn.cancel();
        return true;
    }

    const auto mods = key.getModifiers();
    if (!mods.isCommandDown() || mods.isAltDown())
        return false;

    auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    if (character == 0 && key.getKeyCode() < 128)
        character = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (character == 'y' && !mods.isShiftDown())
        keyClicked ("REDO");
    else if (character == 'z')
        keyClicked (mods.isShiftDown() ? "REDO" : "UNDO");
    else
        return false;
    return true;
}

void Editor::openExternally (const juce::String& urlOrPath)
{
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
