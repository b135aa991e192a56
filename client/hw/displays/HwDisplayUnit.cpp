/*
 * Builds the display unit: the meter panes plus a strip of controls for parameters that the
 * faceplate does not show. The constructor creates a pane for each requested kind and wires its
 * view-property and parameter callbacks to the processor. It also gathers the trace toggles and
 * makes one FaceControl for each off-panel parameter. On each editor tick, feed passes the UiFeed
 * to the panes and controls and requests a new transfer curve when parameters change. It repaints
 * the strip only when the key state or a value text changes. paint draws a cached
 * chassis-and-screen image, then the header and strip over it.
 */
#include "client/hw/displays/HwDisplayUnit.h"

#include "client/hw/face/HwFaceplate.h"
#include "client/hw/processor/HwProcessor.h"

#include <algorithm>
#include <cmath>

namespace orvane::hw
{

namespace
{

// A perceived brightness above 0.45 counts as light and takes black ink instead of white.
bool isLight (juce::Colour c)
{
    return c.getPerceivedBrightness() > 0.45f;
}

} // namespace

// Replaces each {id} with the parameter's value text, and each {id|a|b|...} with the option chosen
// by its normalised value; unknown ids yield nothing. The n-1 options span 0..1, e.g.
// {mode|Soft|Hard|Brick} at 0.5 picks round(0.5×2)=1, Hard.
juce::String expandModeLine (const Processor& processor, const juce::String& line)
{
    if (line.isEmpty())
        return {};

    // The cast lets getTree be called through the const reference; parameters are only read below.
    auto& tree = const_cast<Processor&> (processor).getTree();
    juce::String out;
    int p = 0;
    while (true)
    {
        const auto open = line.indexOfChar (p, '{');
        // An unmatched brace stops the scan, and the rest of the line, brace included, is appended
        // verbatim.
        if (open < 0)
            break;
        const auto close = line.indexOfChar (open + 1, '}');
        if (close < 0)
            break;

        out << line.substring (p, open);
        juce::StringArray tokens;
        tokens.addTokens (line.substring (open + 1, close), "|", "");
        const auto id = tokens.isEmpty() ? juce::String() : tokens[0].trim();
        if (auto* param = tree.getParameter (id))
        {
            const auto n = tokens.size();
            if (n < 2)
                out << param->getCurrentValueAsText();
            else
            {
                const auto i = juce::jlimit (0, n - 2, (int) std::nearbyint (param->getValue() * (float) (n - 2)));
                out << tokens[i + 1];
            }
        }

        p = close + 1;
        // A closing brace at the very end leaves nothing to append, so the result returns here.
        if (p >= line.length())
            return out;
    }
    return out + line.substring (p);
}

// Lists parameters that no faceplate control shows, in spec order, with view: ids excluded. A
// whole group is pulled in at the place of its first member; e.g. a(g1), b, c(g1), none on the
// panel, gives a, c, b.
juce::StringArray DisplayUnit::paramsOffPanel (const Processor& processor, const FaceLayout& layout)
{
    juce::StringArray panel;
    for (const auto& control : layout.controls)
        if (control.param.isNotEmpty() && !control.param.startsWith ("view:"))
            panel.add (control.param);

    // Each group stays together, at the place of its first parameter: a parameter added to a group later sits
    // beside the others.
    juce::StringArray off, groups;
    const auto& params = processor.getSpec().params;
    for (const auto& param : params)
        if (!panel.contains (param.id) && (param.group.isEmpty() || !groups.contains (param.group)))
        {
            if (param.group.isEmpty())
            {
                off.add (param.id);
                continue;
            }
            groups.add (param.group);
            for (const auto& member : params)
                if (member.group == param.group && !panel.contains (member.id))
                    off.add (member.id);
        }
    return off;
}

DisplayUnit::DisplayUnit (Processor& processorToUse, FaceHost& hostToUse, const LookAndFeel& lookAndFeelToUse,
                          const FaceLayout& layout, std::vector<DisplayKind> displayKinds)
    : processor (processorToUse)
    , host (hostToUse)
    , lookAndFeel (lookAndFeelToUse)
    , kinds (std::move (displayKinds))
    , finish (lookAndFeelToUse.theme.panel)
{
    const auto& face = processor.getSpec().face;
    juce::StringArray titles;
    bool history = false, capture = false;
    for (const auto kind : kinds)
    {
        // Kinds that makeDisplay cannot build get no pane and no place in the header.
        auto display = makeDisplay (kind, lookAndFeel, face);
        if (display == nullptr)
            continue;

        // Readout panes add no title to the header line.
        if (kind != DisplayKind::readouts && kind != DisplayKind::paramReadouts)
            titles.add (display->title.toUpperCase());
        // Each pane reads and writes view properties and looks up parameters through the
        // processor, so panes hold no state of their own for these.
        display->readView = [this] (const juce::String& key, const juce::var& fallback)
        { return processor.getViewProperty (juce::Identifier (key), fallback); };
        history = history || kind == DisplayKind::grHistory;
        capture = capture || kind == DisplayKind::waveform || kind == DisplayKind::harmonicBars;

        if (auto* gr = dynamic_cast<GrHistoryDisplay*> (display.get()))
            gr->setFixedRange (face.grRangeDb);
        if (auto* readouts = dynamic_cast<ReadoutsDisplay*> (display.get()))
        {
            if (face.readoutsMode.isNotEmpty())
                readouts->modeLine = [this, line = face.readoutsMode] { return expandModeLine (processor, line); };
            for (const auto& [label, line] : face.readoutLines)
                readouts->lines.push_back ({label, [this, line = line] { return expandModeLine (processor, line); }});
        }
        display->paramById = [this] (const juce::String& id) { return processor.getTree().getParameter (id); };
        display->writeView = [this] (const juce::String& key, const juce::var& value)
        { processor.setViewProperty (juce::Identifier (key), value); };

        addAndMakeVisible (*display);
        displays.push_back (std::move (display));
    }

    // A history pane sets the base toggles with GR; otherwise a waveform or harmonics pane gets
    // HARMONICS in its place.
    if (history)
        traceKeys = {{"INPUT", "traceIn", {}}, {"OUTPUT", "traceOut", {}}, {"GR", "traceGr", {}}};
    else if (capture)
        traceKeys = {{"INPUT", "traceIn", {}}, {"OUTPUT", "traceOut", {}}, {"HARMONICS", "traceHarm", {}}};

    // With several transfer panes, the last one receives the curve.
    for (auto& display : displays)
        if (auto* transfer = dynamic_cast<TransferDisplay*> (display.get()))
            transferDisplay = transfer;
    if (transferDisplay != nullptr)
        curveProbe = std::make_unique<TransferProbe> (processor.getSpec());

    // Pane-specific toggles go after the base set unless their key is already there, so each key
    // appears once.
    for (auto& display : displays)
        for (const auto& [label, key] : display->traceKeys())
            if (std::none_of (traceKeys.begin(), traceKeys.end(),
                              [&key = key] (const TraceKey& t) { return t.key == key; }))
                traceKeys.push_back ({label, key, {}});

    header = titles.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));

    // Each off-panel parameter gets a display-only control. Numbers, and ids with no spec, become
    // 30-pixel knobs, and other kinds 24-pixel levers. Choices are drawn as segment rows with
    // their labels, and toggles as a key captioned with their on text or ON.
    for (const auto& id : paramsOffPanel (processor, layout))
    {
        const auto* s = processor.paramSpec (id);
        ControlSpec spec;
        spec.id = "advanced." + id;
        spec.param = id;
        spec.label = s == nullptr                 ? id.toUpperCase()
                     : s->panelLabel.isNotEmpty() ? s->panelLabel.toUpperCase()
                                                  : s->name.toUpperCase();
        const auto isNumber = s == nullptr || s->kind == ParamKind::number;
        spec.kind = isNumber ? ControlSpec::Kind::knob : ControlSpec::Kind::lever;
        spec.centre = isNumber ? juce::Point<float> (15.0f, 15.0f) : juce::Point<float> (12.0f, 12.0f);
        spec.radius = isNumber ? 15.0f : 12.0f;
        if (s != nullptr && s->kind == ParamKind::choice)
            spec.labels = s->choices;

        auto control =
            std::make_unique<FaceControl> (processor, host, lookAndFeel, spec, false, FaceControl::ImageLookup());
        control->onDisplay = true;
        if (s != nullptr && s->kind == ParamKind::choice)
        {
            control->style = FaceControl::Style::segments;
            control->caption = {};
        }
        else if (s != nullptr && s->kind == ParamKind::toggle)
        {
            control->style = FaceControl::Style::key;
            control->caption = s->onText.isNotEmpty() ? s->onText : juce::String ("ON");
        }
        control->ink = isLight (finish) ? juce::Colours::black : juce::Colours::white;
        control->scale = 1.0f;
        addAndMakeVisible (*control);
        advanced.push_back (std::move (control));
        // groups stays index-aligned with advanced, so layout and painting find group boundaries
        // by comparing neighbours.
        groups.add (s != nullptr ? s->group : juce::String());
    }
}

DisplayUnit::~DisplayUnit() = default;

void DisplayUnit::feed (const UiFeed& feed)
{
    // Runs each tick, but asks the probe for a measurement only when parameters, bypass or sample
    // rate change.
    updateCurve (feed.sampleRate);
    for (auto& display : displays)
        display->feed (feed);
    for (auto& control : advanced)
        control->feed (feed);

    if (feed.frameCount > 0)
    {
        // Key state comes from the tick's last frame only; a tick with no frames keeps the
        // previous state.
        const auto& last = feed.frames[feed.frameCount - 1];
        const auto state = last.keyExternal ? (last.keyPresent ? KeyState::active : KeyState::missing) : KeyState::off;
        if (state != keyState)
        {
            keyState = state;
            // Only the strip holds the key lamp, so only its area is repainted.
            repaint (stripArea().getSmallestIntegerContainer());
        }
    }

    // The value chips follow automation, but an idle window repaints nothing: only a changed text costs a paint.
    juce::String chips;
    // One joined string lets all chip texts be compared in a single test.
    for (const auto& control : advanced)
        if (auto* param = control->getParameter())
            chips << param->getCurrentValueAsText() << "|";
    if (chips != chipTexts)
    {
        chipTexts = chips;
        repaint (stripArea().getSmallestIntegerContainer());
    }
}

void DisplayUnit::updateCurve (double sampleRate)
{
    if (curveProbe == nullptr)
        return;

    std::vector<float> values;
    juce::String key;
    for (const auto& param : processor.getSpec().params)
    {
        // A parameter the processor does not have contributes 0, so values stay aligned with the
        // spec's parameter order.
        const auto value =
            processor.parameter (param.id) != nullptr ? processor.parameter (param.id)->getValue() : 0.0f;
        values.push_back (value);
        // Values enter the key with six decimals, so smaller movements do not start a new
        // measurement.
        key << juce::String (value, 6) << ",";
    }
    const auto* bypass = processor.getBypassParameter();
    const auto bypassed = bypass != nullptr && bypass->getValue() >= 0.5f;
    // Bypass and sample rate join the key because both are passed to the probe as well.
    key << (bypassed ? "B" : "-") << juce::String (sampleRate);

    if (key != curveKey)
    {
        curveKey = key;
        curveProbe->request (std::move (values), sampleRate, bypassed);
    }

    TransferProbe::Curve measured;
    // A finished measurement, when take supplies one, replaces the pane's curve and repaints that
    // pane alone.
    if (curveProbe->take (measured) && transferDisplay != nullptr)
    {
        transferDisplay->setCurve (std::move (measured));
        transferDisplay->repaint();
    }
}

// The feed carries sample histories if any pane asks for them.
bool DisplayUnit::wantsSamples() const
{
    return std::any_of (displays.begin(), displays.end(), [] (const auto& d) { return d->wantsSamples(); });
}

bool DisplayUnit::hasContent() const
{
    return preferredHeight() > 0.0f;
}

float DisplayUnit::preferredHeight() const
{
    const auto& theme = lookAndFeel.theme;
    // Neither panes nor off-panel controls means zero height, which hasContent reads as nothing to
    // show.
    if (!hasPanes() && advanced.empty())
        return 0.0f;
    // The header is always counted; the screen and the strip only when present.
    return (hasPanes() ? theme.displayHeight : 0.0f) + theme.unitHeader +
           (advanced.empty() ? 0.0f : theme.advancedHeight);
}

juce::Rectangle<float> DisplayUnit::screenArea() const
{
    const auto& theme = lookAndFeel.theme;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto a = advanced.empty() ? 0.0f : theme.advancedHeight;
    // Side by side, the screen sits inside a 30-pixel margin under a 40-pixel header band and
    // above the strip; e.g. height 200 with a 60-pixel strip gives a screen 70 high.
    if (sideBySide)
        return {30.0f, 40.0f, w - 60.0f, hasPanes() ? juce::jmax (h - 40.0f - 30.0f - a, 0.0f) : 0.0f};
    // Stacked, the screen is inset 14 pixels past each ear and keeps the theme's fixed display
    // height.
    const auto e = theme.earWidth + 14.0f;
    return {e, theme.unitHeader, w - 2.0f * e, hasPanes() ? theme.displayHeight : 0.0f};
}

juce::Rectangle<float> DisplayUnit::stripArea() const
{
    const auto& theme = lookAndFeel.theme;
    const auto a = advanced.empty() ? 0.0f : theme.advancedHeight;
    const auto screen = screenArea();
    if (sideBySide)
        return {30.0f, 40.0f + screen.getHeight(), (float) getWidth() - 60.0f, a};
    const auto e = theme.earWidth + 14.0f;
    return {e, theme.unitHeader + screen.getHeight(), (float) getWidth() - 2.0f * e, a};
}

void DisplayUnit::setFinish (juce::Colour c)
{
    // Rec. 709 luma weights. desaturate keeps 35% of each channel's distance from that luma, e.g.
    // red 1.0 with luma 0.3 becomes 0.3 + 0.35×0.7 = 0.545.
    const auto l = 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
    auto desaturate = [l] (float component) { return juce::jlimit (0.0f, 1.0f, l + 0.35f * (component - l)); };
    finish = juce::Colour::fromFloatRGBA (desaturate (c.getFloatRed()), desaturate (c.getFloatGreen()),
                                          desaturate (c.getFloatBlue()), 1.0f);
    for (auto& control : advanced)
    {
        control->ink = isLight (c) ? juce::Colours::black : juce::Colours::white;
        control->repaint();
    }
    // The finish is part of the backdrop key, so this repaint also rebuilds the cached chassis.
    repaint();
}

void DisplayUnit::setSideBySide (bool shouldSitBeside)
{
    // No layout runs here; the bounds follow the new arrangement at the next resized call.
    sideBySide = shouldSitBeside;
}

void DisplayUnit::toggleTrace (const juce::String& key)
{
    // A missing property reads as true, matching traceOn, so the first click turns a trace off.
    const auto v = (bool) processor.getViewProperty (juce::Identifier (key), true);
    processor.setViewProperty (juce::Identifier (key), !v);
    repaint();
}

void DisplayUnit::resized()
{
    // Panes and dividers first; the trace toggles and the strip are placed independently from the
    // component and screen geometry.
    layoutPanes();
    layoutTraceKeys();
    layoutAdvanced();
}

void DisplayUnit::layoutPanes()
{
    dividers.clear();
    const auto screen = screenArea();
    // The panes sit inside the screen, 14 pixels in from the sides and 8 from the top and bottom.
    const juce::Rectangle<float> inner (screen.getX() + 14.0f, screen.getY() + 8.0f,
                                        juce::jmax (screen.getWidth() - 28.0f, 0.0f),
                                        juce::jmax (screen.getHeight() - 16.0f, 0.0f));

    const auto n = (int) displays.size();
    float fixed = 0.0f;
    int flexible = 0;
    for (const auto& display : displays)
    {
        if (display->preferredWidth() > 0.0f)
            fixed += display->preferredWidth();
        else
            ++flexible;
    }
    // Fixed-width panes keep their width, with 22-pixel gaps between neighbours, and flexible
    // panes share the rest equally; e.g. inner 600, one 120-pixel pane and two flexible: gaps 44,
    // share (600-120-44)/2 = 218.
    const auto gaps = n < 2 ? 0.0f : 22.0f * (float) (n - 1);
    const auto share = flexible > 0 ? juce::jmax (0.0f, (inner.getWidth() - fixed - gaps) / (float) flexible) : 0.0f;

    auto x = inner.getX();
    auto remaining = inner.getWidth();
    for (int i = 0; i < n; ++i)
    {
        auto& display = *displays[(size_t) i];
        auto w = display.preferredWidth() > 0.0f ? display.preferredWidth() : share;
        // Clamping to the space left keeps panes inside the screen when fixed widths overflow;
        // later panes then get zero width.
        w = juce::jmin (w, remaining);
        display.setBounds (juce::Rectangle<float> (x, inner.getY(), w, inner.getHeight()).toNearestInt());
        if (i < n - 1)
            dividers.push_back (x + w + 11.0f);
        // The gap shrinks when little space remains, so remaining never goes below zero.
        const auto gap = juce::jmin (remaining - w, 22.0f);
        x += w + gap;
        remaining -= w + gap;
    }
}

void DisplayUnit::layoutTraceKeys()
{
    const auto& theme = lookAndFeel.theme;
    // Toggles are placed from the right edge leftwards, 10 pixels apart; walking the list
    // backwards keeps them in list order on screen.
    auto r = sideBySide ? (float) getWidth() - 30.0f : (float) getWidth() - theme.earWidth - 18.0f;
    const auto y = sideBySide ? 16.0f : (theme.unitHeader - 18.0f) / 2.0f;
    const auto toggleFont = theme.font (8.5f, true).withExtraKerningFactor (0.2f);
    for (auto it = traceKeys.rbegin(); it != traceKeys.rend(); ++it)
    {
        const auto width = toggleFont.getStringWidthFloat (it->label) + 22.0f;
        it->area = {r - width, y, width, 18.0f};
        r -= width + 10.0f;
    }
}

float DisplayUnit::segmentWidth (const FaceControl& control) const
{
    const auto font = lookAndFeel.theme.font (8.4f, true);
    auto widest = 24.0f;
    for (const auto& label : control.spec.labels)
        widest = juce::jmax (widest, std::ceil (font.getStringWidthFloat (label)) + 10.0f);
    return widest;
}

FaceControl* DisplayUnit::keySourceControl() const noexcept
{
    const auto& id = processor.getSpec().keySourceParam;
    for (const auto& control : advanced)
        if (id.isNotEmpty() && control->spec.param == id)
            return control.get();
    return nullptr;
}

juce::Rectangle<float> DisplayUnit::keyLampArea() const
{
    const auto* control = keySourceControl();
    if (control == nullptr)
        return {};
    // The lamp and its word stand centred together under the switch.
    const auto b = control->getBounds().toFloat();
    const auto word = lookAndFeel.theme.font (7.6f, true).withExtraKerningFactor (0.16f).getStringWidthFloat ("KEY");
    // Shifting the centre left by half the word width plus the 4-pixel gap centres lamp, gap and
    // word as one unit on the switch.
    return juce::Rectangle<float> (8.0f, 8.0f).withCentre ({b.getCentreX() - (word + 4.0f) / 2.0f, b.getBottom() + 9.5f});
}

void DisplayUnit::layoutAdvanced()
{
    const auto k = (int) advanced.size();
    if (k == 0)
        return;

    const auto strip = stripArea();
    // The strip width less 120 pixels, kept clear for the ADVANCED label, is split into cells
    // capped at 112; e.g. strip 700 with 4 controls gives min(145, 112) = 112.
    const auto cell = juce::jmin ((strip.getWidth() - 120.0f) / (float) k, 112.0f);
    auto cx = strip.getX() + 8.0f + cell / 2.0f;
    const auto cy = strip.getY() + 30.0f;
    for (int i = 0; i < k; ++i)
    {
        if (i > 0)
        {
            cx += cell;
            // A change of group adds 18 pixels on top of the cell step.
            if (groups[i] != groups[i - 1])
                cx += 18.0f;
        }

        auto& control = *advanced[(size_t) i];
        juce::Rectangle<float> bounds;
        if (control.style == FaceControl::Style::key || control.style == FaceControl::Style::segments)
        {
            // Keys are at most 52 wide. Segment rows get one segment width per label, at least
            // two; both are limited to the cell minus 8.
            const auto width =
                control.style == FaceControl::Style::key
                    ? juce::jmin (52.0f, cell - 8.0f)
                    : juce::jmin ((float) juce::jmax (control.spec.labels.size(), 2) * segmentWidth (control),
                                  cell - 8.0f);
            // Switches span whole pixels from floor(y+27) to ceil(y+45).
            const auto top = std::floor (strip.getY() + 27.0f);
            bounds = {cx - width / 2.0f, top, width, std::ceil (strip.getY() + 45.0f) - top};
        }
        else
        {
            // Knobs and levers are squares of their diameter, centred on the row at cy.
            const auto side = 2.0f * control.spec.radius;
            bounds = {cx - side / 2.0f, cy - side / 2.0f, side, side};
        }
        control.setBounds (bounds.getSmallestIntegerContainer());
    }
}

juce::Colour DisplayUnit::headerInk() const
{
    return (isLight (finish) ? juce::Colour (0xff1f2124) : juce::Colour (0xffe4e7ea)).withAlpha (0.82f);
}

void DisplayUnit::paint (juce::Graphics& g)
{
    // The chassis and the empty screen change only with the size, the finish or the arrangement: they are drawn
    // once at the device resolution and kept, so a tick repaints only what moves.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The physical scale is in the key, so moving to a screen of another pixel density rebuilds
    // the image at that density.
    const auto key = juce::String (getWidth()) + "x" + juce::String (getHeight()) + "@" + juce::String (scale, 3) +
                     "/" + finish.toString() + (sideBySide ? "s" : "b");
    if (key != backdropKey || !backdrop.isValid())
    {
        // At least 1×1, so a zero-size component still yields a valid image; the new image starts
        // transparent.
        backdrop = juce::Image (juce::Image::ARGB, juce::jmax (1, (int) std::ceil ((float) getWidth() * scale)),
                                juce::jmax (1, (int) std::ceil ((float) getHeight() * scale)), true);
        juce::Graphics cached (backdrop);
        cached.addTransform (juce::AffineTransform::scale (scale));
        paintChassis (cached);
        paintScreen (cached);
        backdropKey = key;
    }
    // The image, built at device resolution, is drawn back into the logical bounds.
    g.drawImage (backdrop, getLocalBounds().toFloat());
    paintHeader (g);
    paintStrip (g);
}

void DisplayUnit::paintScreen (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    auto screen = screenArea();
    // The screen loses 6 pixels at the bottom; with no panes the height is not positive and no
    // screen is drawn.
    const auto h = screen.getHeight() - 6.0f;
    if (!(h > 0.0f))
        return;
    screen.setHeight (h);

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (screen.expanded (1.5f), 10.0f, 1.0f);
    g.setGradientFill (juce::ColourGradient (theme.displayGlass, screen.getCentreX(), screen.getY(), theme.displayBezel,
                                             screen.getCentreX(), screen.getY() + h + 60.0f, true));
    g.fillRoundedRectangle (screen, 9.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (screen, 9.0f, 1.5f);

    // A 14-pixel dark fade under the top edge, over the glass gradient.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.55f), screen.getY(),
                                                       juce::Colours::transparentBlack, screen.getY() + 14.0f));
    g.fillRoundedRectangle (screen.withHeight (14.0f), 9.0f);

    juce::Path glare;
    glare.addTriangle (screen.getX(), screen.getY(), screen.getX() + 0.35f * screen.getWidth(), screen.getY(),
                       screen.getX(), screen.getY() + 0.6f * h);
    g.setColour (juce::Colours::white.withAlpha (0.03f));
    g.fillPath (glare);

    for (const auto x : dividers)
    {
        const auto top = screen.getY() + 8.0f;
        const auto bottom = screen.getBottom() - 8.0f;
        // Each divider fades from transparent at both ends to 9% white in its middle.
        juce::ColourGradient line (juce::Colours::white.withAlpha (0.0f), x, top, juce::Colours::white.withAlpha (0.0f),
                                   x, bottom, false);
        line.addColour (0.5, juce::Colours::white.withAlpha (0.09f));
        g.setGradientFill (line);
        g.fillRect (x, top, 1.0f, bottom - top);
    }
}

void DisplayUnit::paintChassis (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto b = getLocalBounds().toFloat();
    const auto w = b.getWidth();
    const auto h = b.getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (finish.brighter (isLight (finish) ? 0.10f : 0.035f), 0.0f,
                                                       finish.darker (0.16f), h));
    g.fillRoundedRectangle (b, 3.0f);

    // A fixed seed draws the same pattern of light and dark lines on each rebuild.
    juce::Random random (47);
    for (int y = 0; (float) y < h; y += 2)
    {
        g.setColour ((random.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (0.02f));
        g.fillRect (0.0f, (float) y, w, 1.0f);
    }

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawRoundedRectangle (b.reduced (0.5f), 3.0f, 1.0f);

    // The side-by-side chassis gets four corner screws and no ears.
    if (sideBySide)
    {
        for (const auto corner : {juce::Point<float> (10.0f, 10.0f), juce::Point<float> (10.0f, h - 20.0f),
                                  juce::Point<float> (w - 20.0f, 10.0f), juce::Point<float> (w - 20.0f, h - 20.0f)})
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd9dde1), corner.x + 3.5f, corner.y + 3.0f,
                                                     juce::Colour (0xff3a3d42), corner.x + 10.0f, corner.y + 10.0f,
                                                     true));
            g.fillEllipse (corner.x, corner.y, 10.0f, 10.0f);
            juce::Path slot;
            slot.addRectangle (-3.5f, -0.6f, 7.0f, 1.2f);
            g.setColour (juce::Colour (0xff2a2c2f));
            g.fillPath (slot, juce::AffineTransform::rotation (-0.61f).translated (corner.x + 5.0f, corner.y + 5.0f));
        }
        return;
    }

    // Stacked, a faint rule marks each ear and two rounded slots sit at 18% and 82% of the height.
    g.setColour (juce::Colours::black.withAlpha (0.12f));
    g.fillRect (theme.earWidth, 2.0f, 1.0f, h - 4.0f);
    g.fillRect (w - theme.earWidth, 2.0f, 1.0f, h - 4.0f);
    g.setColour (theme.window);
    for (const auto earX : {0.0f, w - theme.earWidth})
        for (const auto fraction : {0.18f, 0.82f})
            g.fillRoundedRectangle (earX + (theme.earWidth - 20.0f) / 2.0f, h * fraction - 5.0f, 20.0f, 10.0f, 5.0f);
}

void DisplayUnit::paintHeader (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto ink = headerInk();
    const auto w = (float) getWidth();

    g.setColour (ink);
    g.setFont (theme.font (10.0f, true).withExtraKerningFactor (0.22f));
    const auto headerArea = sideBySide
                                ? juce::Rectangle<float> (32.0f, 16.0f, 0.6f * w, 18.0f)
                                : juce::Rectangle<float> (theme.earWidth + 18.0f, 0.0f, 0.6f * w, theme.unitHeader);
    g.drawText (header, headerArea, juce::Justification::centredLeft, true);

    const auto toggleFont = theme.font (8.5f, true).withExtraKerningFactor (0.2f);
    for (const auto& trace : traceKeys)
    {
        // Each toggle reads its property live, default on, so a click shows at the next repaint.
        const auto on = (bool) processor.getViewProperty (juce::Identifier (trace.key), true);
        const juce::Point<float> c (trace.area.getX() + 7.0f, trace.area.getCentreY());
        if (on)
        {
            g.setColour (theme.accent.withAlpha (0.35f));
            g.fillEllipse (c.x - 5.5f, c.y - 5.5f, 11.0f, 11.0f);
        }
        g.setColour (on ? theme.accent : juce::Colour (0xff3a3e44));
        g.fillEllipse (c.x - 3.0f, c.y - 3.0f, 6.0f, 6.0f);
        g.setColour (ink);
        g.setFont (toggleFont);
        g.drawText (trace.label, trace.area.withTrimmedLeft (15.0f), juce::Justification::centredLeft, false);
    }
}

void DisplayUnit::paintStrip (juce::Graphics& g)
{
    if (advanced.empty())
        return;

    const auto& theme = lookAndFeel.theme;
    const auto ink = headerInk();
    const auto strip = stripArea();
    const auto labelFont = theme.font (7.6f, true);

    g.setColour (ink.withAlpha (0.45f));
    g.setFont (labelFont.withExtraKerningFactor (0.3f));
    // The label fills the 120 pixels that layoutAdvanced keeps free at the strip's right end.
    g.drawText ("ADVANCED", juce::Rectangle<float> (strip.getRight() - 120.0f, strip.getY(), 116.0f, strip.getHeight()),
                juce::Justification::centredRight, false);

    const auto chipFont = theme.font (8.4f, true);
    for (size_t i = 0; i < advanced.size(); ++i)
    {
        const auto& control = *advanced[i];
        const auto b = control.getBounds().toFloat();
        const auto cx = b.getCentreX();

        // A group boundary gets a faint rule 30 pixels left of the control's bounds.
        if (i > 0 && groups[(int) i] != groups[(int) i - 1])
        {
            g.setColour (ink.withAlpha (0.25f));
            g.fillRect (b.getX() - 30.0f, strip.getY() + 12.0f, 1.0f, strip.getHeight() - 24.0f);
        }

        // Switches carry their label above themselves and knobs at the strip top; only controls
        // other than keys and segment rows get a value chip.
        const auto isSwitch = control.style == FaceControl::Style::key || control.style == FaceControl::Style::segments;
        g.setColour (ink);
        g.setFont (labelFont.withExtraKerningFactor (0.16f));
        g.drawText (
            control.spec.label,
            juce::Rectangle<float> (110.0f, 10.0f).withCentre ({cx, isSwitch ? b.getY() - 8.0f : strip.getY() + 9.0f}),
            juce::Justification::centred, false);

        // The lamp is drawn with its control, so it appears only when the key-source parameter is
        // off the panel.
        if (&control == keySourceControl())
            paintKeyLamp (g);

        if (!isSwitch && control.getParameter() != nullptr)
        {
            const auto text = control.getParameter()->getCurrentValueAsText();
            const auto w = chipFont.getStringWidthFloat (text) + 12.0f;
            const juce::Rectangle<float> chip (cx - w / 2.0f, b.getBottom() + 2.5f, w, 13.0f);
            g.setColour (juce::Colour (0xff07080a));
            g.fillRoundedRectangle (chip, 3.0f);
            g.setColour (theme.accent);
            g.setFont (chipFont);
            g.drawText (text, chip, juce::Justification::centred, false);
        }
    }
}

void DisplayUnit::paintKeyLamp (juce::Graphics& g)
{
    const auto& theme = lookAndFeel.theme;
    const auto lamp = keyLampArea();
    const auto lit = keyState == KeyState::active;
    const auto lampColour = juce::Colour (0xff3ee07a);
    if (lit)
    {
        g.setColour (lampColour.withAlpha (0.35f));
        g.fillEllipse (lamp.expanded (2.5f));
    }
    g.setColour (lit ? lampColour : juce::Colour (0xff1c2a21));
    g.fillEllipse (lamp);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (lamp, 1.0f);

    // With the external key chosen and none arriving the detector hears silence: say so beside the dark lamp.
    const auto text = keyState == KeyState::missing ? juce::String ("NO KEY") : juce::String ("KEY");
    const auto ink = keyState == KeyState::missing ? juce::Colour (0xffe0603e) : headerInk();
    g.setColour (ink);
    g.setFont (theme.font (7.6f, true).withExtraKerningFactor (0.16f));
    g.drawText (text, juce::Rectangle<float> (lamp.getRight() + 4.0f, lamp.getY() - 2.0f, 60.0f, lamp.getHeight() + 4.0f),
                juce::Justification::centredLeft, false);
}

void DisplayUnit::paintOverChildren (juce::Graphics& g)
{
    // The learn marks are painted over the child controls of the strip only.
    std::vector<FaceControl*> controls;
    for (auto& control : advanced)
        controls.push_back (control.get());
    paintLearnMarks (g, controls, host, lookAndFeel.theme);
}

void DisplayUnit::mouseDown (const juce::MouseEvent& e)
{
    // Each toggle under the pointer flips; layout leaves 10 pixels between toggle areas.
    for (const auto& trace : traceKeys)
        if (trace.area.contains (e.position))
            toggleTrace (trace.key);
}

void DisplayUnit::mouseMove (const juce::MouseEvent& e)
{
    for (const auto& trace : traceKeys)
        if (trace.area.contains (e.position))
        {
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            return;
        }
    // The hand cursor shows only over a toggle.
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

} // namespace orvane::hw
