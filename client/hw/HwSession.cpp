// The processor's session memory: host programs, presets and their identity, view state and the host blob.
#include "client/hw/HwProcessor.h"

#include <cmath>
#include <optional>

namespace orvane::hw
{
namespace
{
const juce::Identifier programAttribute { "program" };
const juce::Identifier userPresetAttribute { "userPreset" };
const juce::Identifier compareType { "COMPARE" };
const juce::Identifier viewType { "HW_VIEW" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };
const juce::String userPrefix { "user:" }, programPrefix { "program:" };

// Keeps the text after the last " / ": "Bass / Deep / Sub" gives "Sub", and a name without the
// separator is returned unchanged.
juce::String titleOf (const juce::String& presetName)
{
    return presetName.contains (" / ") ? presetName.fromLastOccurrenceOf (" / ", false, false) : presetName;
}

/** Reads a real value; nothing for a missing or non-finite one. */
std::optional<float> realValue (const juce::var& v)
{
    if (v.isVoid())
        return std::nullopt;
    // Strings go through getDoubleValue, which yields 0 for non-numeric text, so "abc" reads as 0
    // rather than as missing.
    const double d = v.isString() ? v.toString().getDoubleValue() : (double) v;
    if (! std::isfinite (d))
        return std::nullopt;
    return (float) d;
}
} // namespace

//==============================================================================
void Processor::buildProgramOrder()
{
    // Uncategorised presets come first in table order, then each category in order of first
    // appearance, with its presets in table order. For example, ["Init", "Drums / Kick", "Keys /
    // EP", "Drums / Snare"] gives [0, 1, 3, 2].
    programOrder.clear();
    juce::StringArray categories;

    for (int i = 0; i < (int) spec.presets.size(); ++i)
    {
        const auto& name = spec.presets[(size_t) i].name;
        if (name.contains (" / "))
            categories.addIfNotAlreadyThere (name.upToFirstOccurrenceOf (" / ", false, false));
        else
            programOrder.push_back (i);
    }

    for (const auto& category : categories)
        for (int i = 0; i < (int) spec.presets.size(); ++i)
        {
            const auto& name = spec.presets[(size_t) i].name;
            if (name.contains (" / ") && name.upToFirstOccurrenceOf (" / ", false, false) == category)
                programOrder.push_back (i);
        }
}

int Processor::getNumPrograms()
{
    // Reports at least one program, so an empty preset table still shows one entry, which
    // getProgramName names "Init".
    return std::max (1, (int) spec.presets.size());
}

const juce::String Processor::getProgramName (int index)
{
    if (index >= 0 && index < (int) spec.presets.size())
        return spec.presets[(size_t) index].name;
    return "Init";
}

void Processor::setCurrentProgram (int index)
{
    if (index < 0 || index >= (int) spec.presets.size())
        return;

    // A checkpoint is taken only on the message thread; a call from any other thread still applies
    // the preset but records no undo step.
    if (juce::MessageManager::existsAndIsCurrentThread())
        undoHistory.checkpoint();

    // The whole preset is applied with the history suspended, after the single checkpoint above.
    const UndoHistory::ScopedSuspend suspend (undoHistory);
    currentProgram = index;
    userPresetName.clear();
    applyPreset (spec.presets[(size_t) index]);
}

void Processor::setNormalised (juce::RangedAudioParameter& parameter, float target)
{
    // The 1e-7 tolerance sends no gesture for an unchanged value; each changed parameter gets its
    // own begin, set and end.
    if (std::abs (parameter.getValue() - target) > 1.0e-7f)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (target);
        parameter.endChangeGesture();
    }
}

void Processor::applyPreset (const Preset& preset)
{
    for (auto* parameter : params)
    {
        // A parameter the preset does not name falls back to its default. If an ID appears twice,
        // the later entry wins, since the loop does not stop at a match.
        float target = parameter->getDefaultValue();
        for (const auto& [id, value] : preset.values)
            if (id == parameter->paramID)
                target = parameter->convertTo0to1 (value);
        setNormalised (*parameter, target);
    }
}

void Processor::stepPreset (int delta)
{
    const int n = (int) programOrder.size();
    if (delta == 0 || n == 0)
        return;

    const auto found = std::find (programOrder.begin(), programOrder.end(), currentProgram);
    int position;
    // From a user preset or a program not in the order, stepping back goes to the last entry and
    // forward to the first.
    if (userPresetName.isNotEmpty() || found == programOrder.end())
        position = delta < 0 ? n - 1 : 0;
    else
        position = (((int) (found - programOrder.begin()) + delta) % n + n) % n;

    setCurrentProgram (programOrder[(size_t) position]);
}

juce::String Processor::presetDisplayName() const
{
    if (userPresetName.isNotEmpty())
        return userPresetName;
    if (currentProgram >= 0 && currentProgram < (int) spec.presets.size())
        return titleOf (spec.presets[(size_t) currentProgram].name);
    return "Init";
}

void Processor::resetToDefaults()
{
    // Restores every parameter to its default as one undoable step: the preset carries no values,
    // and program 0 becomes current.
    undoHistory.checkpoint();

    const UndoHistory::ScopedSuspend suspend (undoHistory);
    currentProgram = 0;
    userPresetName.clear();
    applyPreset ({ "Init", {} });
}

juce::String Processor::presetTag() const
{
    // Tags take the form "user:<name>" or "program:<index>"; applyPresetTag reads the same forms.
    return userPresetName.isNotEmpty() ? userPrefix + userPresetName : programPrefix + juce::String (currentProgram);
}

void Processor::applyPresetTag (const juce::String& tag)
{
    // A tag with neither prefix leaves everything as it was; a user tag keeps currentProgram
    // untouched.
    if (tag.startsWith (userPrefix))
        userPresetName = tag.substring (userPrefix.length());
    else if (tag.startsWith (programPrefix))
    {
        userPresetName.clear();
        // Unparseable text reads as 0 through getIntValue, and an out-of-range index also falls
        // back to 0.
        const int program = tag.substring (programPrefix.length()).getIntValue();
        currentProgram = program >= 0 && program < (int) spec.presets.size() ? program : 0;
    }
}

std::unique_ptr<juce::XmlElement> Processor::userPresetXml()
{
    auto state = tree.copyState();
    // All MIDI-learn mapping children are removed, repeating while any remain, so a user preset
    // stores parameters and the program but no controller mappings.
    for (auto mappings = state.getChildWithName (MidiLearn::mappingsType); mappings.isValid();
         mappings = state.getChildWithName (MidiLearn::mappingsType))
        state.removeChild (mappings, nullptr);
    state.setProperty (programAttribute, currentProgram, nullptr);
    return state.createXml();
}

bool Processor::loadUserPresetState (const juce::XmlElement& element, const juce::String& name)
{
    if (! element.hasTagName (tree.state.getType().toString()))
        return false;

    undoHistory.checkpoint();

    const UndoHistory::ScopedSuspend suspend (undoHistory);
    for (auto* parameter : params)
    {
        float target = parameter->getDefaultValue();
        for (auto* child : element.getChildWithTagNameIterator (paramType.toString()))
        {
            if (child->getStringAttribute (idAttribute.toString()) == parameter->paramID)
            {
                const auto text = child->getStringAttribute (valueAttribute.toString());
                // The emptiness check matters because getDoubleValue returns 0 for empty text,
                // which would otherwise load 0 instead of the default.
                if (const double value = text.getDoubleValue(); text.isNotEmpty() && std::isfinite (value))
                    target = parameter->convertTo0to1 ((float) value);
                // The first matching child wins, unlike applyPreset, where the last match wins.
                break;
            }
        }
        setNormalised (*parameter, target);
    }

    const int program = element.getIntAttribute (programAttribute.toString(), 0);
    currentProgram = program >= 0 && program < (int) spec.presets.size() ? program : 0;
    userPresetName = name;
    return true;
}

//==============================================================================
juce::var Processor::getViewProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    return viewState.getProperty (name, defaultValue);
}

void Processor::setViewProperty (const juce::Identifier& name, const juce::var& value)
{
    // Setting an equal value is skipped, so the host is not told of a change that did not happen.
    if (viewState.hasProperty (name) && viewState.getProperty (name) == value)
        return;

    viewState.setProperty (name, value, nullptr);
    // Tells the host that state outside the parameters changed.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = tree.copyState();
    // The blob holds the parameter tree plus the program index, the user preset name, the COMPARE
    // child and the HW_VIEW child; setStateInformation strips the extras before handing the tree
    // back.
    state.setProperty (programAttribute, currentProgram, nullptr);
    if (userPresetName.isNotEmpty())
        state.setProperty (userPresetAttribute, userPresetName, nullptr);
    state.appendChild (writeCompare(), nullptr);
    state.appendChild (viewState.createCopy(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    // A blob shorter than the length its header declares was cut short: its XML could still parse
    // as a smaller, wrong state, so it is ignored like any other unreadable blob.
    if (data == nullptr || sizeInBytes < 8
        || (juce::int64) sizeInBytes - 8 < (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)))
        return;

    // For example, a 100-byte blob whose header declares 120 bytes fails the check above because
    // 92 < 120, and is ignored.
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (tree.state.getType().toString()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid())
        return;

    const int program = state.getProperty (programAttribute, 0);
    const auto presetName = state.getProperty (userPresetAttribute).toString();
    // Program, preset name, compare and view data are read and then removed, so replaceState
    // receives only parameter children.
    state.removeProperty (programAttribute, nullptr);
    state.removeProperty (userPresetAttribute, nullptr);
    const auto compare = state.getChildWithName (compareType);
    state.removeChild (compare, nullptr);
    const auto view = state.getChildWithName (viewType);
    state.removeChild (view, nullptr);

    // The parameter tree would keep a parameter's current value when the blob lacks it and would take a
    // value that is not a finite number as it is; both get the parameter's default instead.
    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        auto child = state.getChildWithProperty (idAttribute, parameter->paramID);
        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idAttribute, parameter->paramID, nullptr);
            state.appendChild (child, nullptr);
        }
        if (! realValue (child.getProperty (valueAttribute)))
            child.setProperty (valueAttribute, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }

    tree.replaceState (state);

    // The unsigned cast folds the negative check into one comparison: -1 becomes a huge value and
    // falls back to 0.
    currentProgram = (unsigned int) program < (unsigned int) spec.presets.size() ? program : 0;
    userPresetName = presetName;

    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        const auto value = realValue (tree.state.getChildWithProperty (idAttribute, parameter->paramID)
                                          .getProperty (valueAttribute));
        if (! value)
            continue;
        const float normalised = parameter->convertTo0to1 (*value);
        // Each stored value differing by more than 1e-6 is pushed through setValueNotifyingHost,
        // so the host also sees the restored values.
        if (std::abs (normalised - parameter->getValue()) > 1.0e-6f)
            parameter->setValueNotifyingHost (normalised);
    }

    // A blob without view data starts from an empty HW_VIEW tree rather than keeping the previous
    // view.
    viewState = view.isValid() ? view.createCopy() : juce::ValueTree (viewType);
    midiLearn.restoreFromState();
    readCompare (compare);
    // Both slots' histories are emptied after a restore, so undo cannot step back into the state
    // from before the load.
    undoHistory.clear();
    otherStacks = {};
}

} // namespace orvane::hw
