/*
 * Builds the text and popup menus that the face and display unit ask for, by reading the
 * processor's parameters, parameter specs, view properties and MIDI learn state. Clicks and menu
 * choices arm, cancel or remove mappings on the processor's MidiLearn object, and each choice
 * handled by chooseLearnItem repaints the editor's views. learnStateChanged records when a
 * controller was learned so that learnBanner can report it for a fixed time. The menu built by
 * learnMenuFor is shown asynchronously, and its result comes back through a weak reference to the
 * editor, so a choice made after the editor is gone is dropped.
 */
#include "client/hw/editor/HwEditorFaceHost.h"

#include "client/hw/editor/HwEditor.h"
#include "client/hw/face/HwFaceGeometry.h"

namespace orvane::hw
{

namespace
{
// How long, in milliseconds, learnBanner keeps reporting a just-learned controller after
// learnStateChanged stamped learnedAtMs.
constexpr double kLearnedBannerMs = 2500.0;

/** Whether a radio key (one of several keys selecting values of one parameter) is the lit one. */
bool isRadioKeyLit (const ControlSpec& spec, Processor& processor)
{
    // A companion parameter at 0.5 or above lights the key whatever the key's own selected value
    // is.
    if (spec.companion.isNotEmpty())
        if (auto* companion = processor.parameter (spec.companion);
            companion != nullptr && companion->getValue() >= 0.5f)
            return true;

    // A real parameter is compared to the key's selectValue with a 0.001 tolerance, since float
    // values seldom match exactly: 0.3334 against 0.3333 still lights the key.
    if (auto* param = processor.parameter (spec.param))
        return std::abs (param->getValue() - spec.selectValue) < 0.001f;

    // Ids prefixed "view:" name a processor view property rather than a parameter; the property
    // (default 0) is compared as an integer with selectValue rounded by roundEven.
    if (spec.param.startsWith ("view:"))
    {
        const auto name = spec.param.fromFirstOccurrenceOf ("view:", false, false);
        // An empty name after the prefix is replaced by "_", so the Identifier is never built from
        // an empty string.
        return (int) processor.getViewProperty (juce::Identifier (name.isEmpty() ? "_" : name), 0) ==
               roundEven (spec.selectValue);
    }
    // Neither a parameter nor a view id: the key is never lit.
    return false;
}
} // namespace

EditorFaceHost::EditorFaceHost (Editor& editorToUse)
    : editor (editorToUse)
    , processor (editorToUse.getProcessor())
{
}

juce::String EditorFaceHost::parameterName (const juce::String& id) const
{
    // Known ids give the parameter's name, cut to 32 characters and upper-cased; unknown ids are
    // shown unchanged.
    if (auto* param = processor.parameter (id))
        return param->getName (32).toUpperCase();
    return id;
}

juce::String EditorFaceHost::learnBanner() const
{
    const auto& learn = processor.getMidiLearn();
    // Checked in priority order: an armed parameter, then a controller learned within
    // kLearnedBannerMs, then the learn-mode hint, otherwise an empty string.
    if (const auto armed = armedParam(); armed.isNotEmpty())
        return "Move a MIDI controller for " + parameterName (armed);

    // A learnedAtMs of 0 means no learn has been stamped yet. For example, a learn stamped at
    // 10000 ms is reported until the counter passes 12500.
    if (learn.getState() == MidiLearn::learned && learnedAtMs > 0.0 &&
        juce::Time::getMillisecondCounterHiRes() - learnedAtMs < kLearnedBannerMs)
        return parameterName (learn.getLastLearnedId()) + juce::String::fromUTF8 (" \xe2\x86\x90 CC ") +
               juce::String (learn.getLearnedCc()) + " (channel " + juce::String (learn.getLearnedChannel()) + ")";

    if (learn.isLearnMode())
        return "MIDI Learn: click a control, then move a controller";

    return {};
}

void EditorFaceHost::learnStateChanged()
{
    auto& learn = processor.getMidiLearn();
    // A controller heard while nothing is armed and learn mode is off was not asked for, so that
    // capture is cancelled instead of kept.
    if (learn.getState() == MidiLearn::heard && armedParam().isEmpty() && !learn.isLearnMode())
        learn.cancel();
    else if (learn.getState() == MidiLearn::learned)
        learnedAtMs = juce::Time::getMillisecondCounterHiRes();

    // Repaint in every case, so the banner and lit keys follow the new state.
    editor.repaintViews();
}

void EditorFaceHost::showLearnMenu (const ControlSpec& spec)
{
    const auto menu = learnMenuFor (spec);
    // A control with no parameter yields an empty menu, and nothing opens.
    if (menu.getNumItems() == 0)
        return;

    // The menu is anchored to a 1x1 screen area at the mouse position, not to the control's
    // bounds.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().toInt();
    // Item height follows the look-and-feel scale: 28 base pixels at scale 1.5 gives 42.
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (&editor)
                       .withStandardItemHeight (juce::roundToInt (28.0f * editor.getLookAndFeel().scale))
                       .withTargetScreenArea ({mouse.x, mouse.y, 1, 1});

    // The menu is copied because learnMenuFor returned a const value, and the look-and-feel must
    // be set on the copy that is shown.
    auto shown = menu;
    shown.setLookAndFeel (&editor.getLookAndFeel());
    shown.showMenuAsync (options,
                         [weak = juce::WeakReference<Editor> (&editor), spec] (int result)
                         {
                             // The callback runs after the menu closes, so the editor is reached
                             // through a weak reference and spec is captured by value. A result of
                             // 0 (menu dismissed) or a destroyed editor does nothing.
                             if (auto* owner = weak.get(); owner != nullptr && result > 0)
                                 owner->getFaceHost().chooseLearnItem (spec, result);
                         });
}

bool EditorFaceHost::isLearnMode() const
{
    return processor.getMidiLearn().isLearnMode();
}

void EditorFaceHost::learnClicked (const ControlSpec& spec)
{
    // Only controls bound to a real parameter can be armed; view keys and unknown ids are ignored.
    if (auto* param = processor.parameter (spec.param))
        processor.getMidiLearn().armFor (param->getParameterID());
}

juce::String EditorFaceHost::armedParam() const
{
    const auto& learn = processor.getMidiLearn();
    // This is empty unless MidiLearn is in the armed state, so an armed id left over from another
    // state is never reported.
    return learn.getState() == MidiLearn::armed ? learn.getArmedId() : juce::String();
}

juce::String EditorFaceHost::labelFor (const ControlSpec& spec) const
{
    // Label fallback order: the spec's own label, then the parameter name (up to 64 characters),
    // then the spec id.
    if (spec.label.isNotEmpty())
        return spec.label;
    if (auto* param = processor.parameter (spec.param))
        return param->getName (64);
    return spec.id;
}

juce::String EditorFaceHost::tooltipFor (const ControlSpec& spec) const
{
    // Tooltip forms are tried in order: radio key, view property, bypass, then an ordinary
    // parameter with its value text and spec details.
    const auto label = labelFor (spec);

    // A radio key names its own state, not the index the keys share.
    if (spec.selectValue >= 0.0f && spec.labels.size() >= 2)
        return label + ": " + spec.labels[isRadioKeyLit (spec, processor) ? 1 : 0];

    // For a view key, the label matching the property's integer value is used when that value
    // indexes labels. With labels {Off, Low, High}, 2 gives "High", while -1 or 3 falls back to
    // the bare label.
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

    // Bypass reads in reverse: a value of 0.5 or more means the unit is off.
    if (spec.param == bypassId)
        return label + ": " + (param->getValue() >= 0.5f ? "Off (bypassed)" : "On") + "\nSwitches the unit in and out.";

    auto text = label + ": " + param->getCurrentValueAsText();
    // Parameters with a spec add their help text, then either the choices joined by " / " or the
    // min–max range and default, each formatted by formatValue.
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

juce::PopupMenu EditorFaceHost::learnMenuFor (const ControlSpec& spec) const
{
    juce::PopupMenu menu;
    auto* param = processor.parameter (spec.param);
    // A control without a parameter gets an empty menu, which showLearnMenu treats as nothing to
    // show.
    if (param == nullptr)
        return menu;

    const auto id = param->getParameterID();
    const auto& learn = processor.getMidiLearn();
    menu.addSectionHeader (labelFor (spec));
    // Item ids are shared with chooseLearnItem: 1 arms, 2 forgets this mapping, 3 clears all
    // mappings, 4 cancels. The first item becomes Cancel only when this very parameter is the
    // armed one.
    if (armedParam() == id)
        menu.addItem (4, "Cancel MIDI Learn");
    else
        menu.addItem (1, "MIDI Learn");

    int cc = 0, channel = 0;
    // getMappingFor fills cc and channel when a mapping exists; otherwise item 2 is shown disabled
    // as a note.
    if (learn.getMappingFor (id, cc, channel))
        menu.addItem (2, "Forget CC " + juce::String (cc) + " (channel " + juce::String (channel) + ")");
    else
        menu.addItem (2, "No MIDI controller mapped", false);

    menu.addSeparator();
    // "Clear all" is enabled only while at least one mapping exists.
    menu.addItem (3, "Clear all MIDI mappings", !learn.getMappings().empty());
    return menu;
}

void EditorFaceHost::chooseLearnItem (const ControlSpec& spec, int id)
{
    auto& learn = processor.getMidiLearn();
    auto* param = processor.parameter (spec.param);

    // Ids 1 and 2 need the parameter and do nothing without it. Any other id, unmatched here, only
    // repaints.
    if (id == 1 && param != nullptr)
        learn.armFor (param->getParameterID());
    else if (id == 4)
        learn.cancel();
    else if (id == 2 && param != nullptr)
        learn.removeMapping (param->getParameterID());
    else if (id == 3)
        learn.clearAllMappings();

    editor.repaintViews();
}

} // namespace orvane::hw
