#include "client/hw/processor/HwSession.h"

#include "client/hw/processor/HwOutsideText.h"

#include <cmath>
#include <set>

namespace orvane::hw
{
namespace
{
const juce::Identifier idAttribute{"id"};
const juce::Identifier valueAttribute{"value"};
const juce::String userPrefix{"user:"}, programPrefix{"program:"};
constexpr juce::uint32 blobMagic = 0x21324356; // the tag JUCE's copyXmlToBinary writes

juce::String titleOf (const juce::String& presetName)
{
    return presetName.contains (" / ") ? presetName.fromLastOccurrenceOf (" / ", false, false) : presetName;
}

/** The first child element of exactly this tag (JUCE's own lookups ignore case) whose "id" is exactly id. */
const juce::XmlElement* paramElement (const juce::XmlElement& element, const juce::String& id)
{
    for (auto* child : element.getChildIterator())
        if (child->getTagName() == Session::paramType.toString() && child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}

/** Bypass is not part of compare: a state switched to keeps the power key as it is now. */
void keepBypass (Snapshot& target, const Snapshot& live, const juce::RangedAudioParameter& bypass)
{
    const auto index = (size_t) bypass.getParameterIndex();
    if (index < target.values.size() && index < live.values.size())
        target.values[index] = live.values[index];
}
} // namespace

Session::Session (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& t, const UnitSpec& s, UndoHistory& undo,
                  MidiLearn& midi, juce::CriticalSection& lockForState)
    : processor (p)
    , tree (t)
    , spec (s)
    , undoHistory (undo)
    , midiLearn (midi)
    , stateLock (lockForState)
{
    for (const auto& param : spec.params)
        if (auto* parameter = tree.getParameter (param.id))
            unitParameters.push_back (parameter);
    bypassParameter = tree.getParameter (bypassId);

    buildProgramOrder();

    undoHistory.captureTag = [this] { return presetTag(); };
    undoHistory.restoreTag = [this] (const juce::String& tag) { applyPresetTag (tag); };
}

//==============================================================================
std::unique_ptr<juce::XmlElement> Session::readBlobXml (const void* data, int sizeInBytes,
                                                        const juce::String& stateType)
{
    if (data == nullptr || sizeInBytes < 8 || juce::ByteOrder::littleEndianInt (data) != blobMagic)
        return nullptr;

    // A blob shorter than the length its header declares was cut short: its XML could still parse as a smaller,
    // wrong state, so it is ignored like any other unreadable blob.
    const auto declared = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declared < 1 || declared > (juce::int64) sizeInBytes - 8 || declared > maximumBlobTextBytes)
        return nullptr;

    // We only ever write UTF-8; anything else is not a blob of ours.
    const auto text = OutsideText::fromStrictUtf8 (static_cast<const char*> (data) + 8, (size_t) declared);
    if (!text)
        return nullptr;
    auto xml = OutsideText::parseXml (*text);
    if (xml == nullptr || xml->getTagName() != stateType)
        return nullptr;
    return xml;
}

float Session::storedNormalised (const juce::RangedAudioParameter& parameter, const juce::var& stored,
                                 bool storedIsNormalised)
{
    const auto number = OutsideText::number (stored);
    if (!number)
        return parameter.getDefaultValue();
    if (storedIsNormalised)
        return (float) juce::jlimit (0.0, 1.0, *number);

    // Clamped to the range in double first: a huge finite value would not even fit a float.
    const auto& range = parameter.getNormalisableRange();
    const auto real = (float) juce::jlimit ((double) range.start, (double) range.end, *number);
    return juce::jlimit (0.0f, 1.0f, parameter.convertTo0to1 (real));
}

Session::Sections Session::takeSections (juce::ValueTree& state) const
{
    // A lookup by id finds the first PARAM of an id, while earlier versions appended the fresh COMPARE, HW_VIEW
    // and MIDI_MAPPINGS after any stale copy a blob had carried in: so the first PARAM of an id and the last of
    // each other section are the current ones. Only PARAMs may carry an id: the tree binds a parameter to any
    // child whose id matches. The kept children are collected and put back at once: removing junk one child at
    // a time would shift the rest each time.
    Sections sections;
    std::set<juce::String> paramIds;
    std::vector<juce::ValueTree> kept;
    juce::ValueTree mappings;
    int mappingsAt = -1;

    for (const auto& child : state)
    {
        if (child.hasType (paramType))
        {
            if (const auto id = child.getProperty (idAttribute).toString();
                tree.getParameter (id) != nullptr && paramIds.insert (id).second)
                kept.push_back (child);
        }
        else if (child.hasType (MidiLearn::mappingsType))
        {
            mappings = child;
            mappingsAt = (int) kept.size();
        }
        else if (child.hasType (compareType))
            sections.compare = child;
        else if (child.hasType (viewType))
            sections.view = child;
        // Nothing else belongs in the tree: it binds a parameter to the first child of any name whose "id"
        // matches, so even a stray <param> would capture one.
    }
    if (mappings.isValid())
    {
        mappings.removeProperty (idAttribute, nullptr);
        kept.insert (kept.begin() + mappingsAt, mappings);
    }

    if ((int) kept.size() != state.getNumChildren())
    {
        state.removeAllChildren (nullptr);
        for (auto& child : kept)
            state.appendChild (child, nullptr);
    }
    return sections;
}

/** The view section as it may be kept: its first properties, texts cut to the cap, nothing nested. */
juce::ValueTree Session::boundedView (const juce::ValueTree& view)
{
    juce::ValueTree kept (viewType);
    if (!view.isValid())
        return kept;
    for (int i = 0; i < std::min (view.getNumProperties(), maximumViewProperties); ++i)
    {
        const auto name = view.getPropertyName (i);
        const auto& value = view.getProperty (name);
        kept.setProperty (name, value.isString() ? juce::var (OutsideText::cut (value.toString())) : value, nullptr);
    }
    return kept;
}

int Session::validProgram (const juce::var& stored) const
{
    const auto number = OutsideText::number (stored);
    if (!number || *number < 0.0 || *number >= (double) spec.presets.size())
        return 0;
    return (int) *number;
}

//==============================================================================
void Session::buildProgramOrder()
{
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

int Session::getNumPrograms() const
{
    return std::max (1, (int) spec.presets.size());
}

int Session::getCurrentProgram() const
{
    const juce::ScopedLock sl (textLock);
    return currentProgram;
}

juce::String Session::getProgramName (int index) const
{
    if (index >= 0 && index < (int) spec.presets.size())
        return spec.presets[(size_t) index].name;
    return "Init";
}

void Session::setCurrentProgram (int index)
{
    if (index < 0 || index >= (int) spec.presets.size())
        return;

    const juce::ScopedLock call (hostCallLock);
    if (juce::MessageManager::existsAndIsCurrentThread())
        undoHistory.checkpoint();

    const UndoHistory::ScopedSuspend suspend (undoHistory);
    {
        const juce::ScopedLock sl (textLock);
        currentProgram = index;
        userPresetName.clear();
    }
    applyPreset (spec.presets[(size_t) index]);
}

void Session::setNormalised (juce::RangedAudioParameter& parameter, float target)
{
    if (std::abs (parameter.getValue() - target) <= 1.0e-7f)
        return;

    // A gesture is the user's: a host thread changing programs sets the value alone, and so never overlaps a
    // gesture the user is making on the message thread.
    const bool gesture = juce::MessageManager::existsAndIsCurrentThread();
    if (gesture)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (target);
    if (gesture)
        parameter.endChangeGesture();
}

void Session::applyPreset (const Preset& preset)
{
    for (auto* parameter : unitParameters)
    {
        float target = parameter->getDefaultValue();
        for (const auto& [id, value] : preset.values)
            if (id == parameter->paramID)
                target = storedNormalised (*parameter, value);
        setNormalised (*parameter, target);
    }
}

void Session::stepPreset (int delta)
{
    const int n = (int) programOrder.size();
    if (delta == 0 || n == 0)
        return;

    int position;
    {
        const juce::ScopedLock sl (textLock);
        const auto found = std::find (programOrder.begin(), programOrder.end(), currentProgram);
        if (userPresetName.isNotEmpty() || found == programOrder.end())
            position = delta < 0 ? n - 1 : 0;
        else
            position = (((int) (found - programOrder.begin()) + delta) % n + n) % n;
    }

    setCurrentProgram (programOrder[(size_t) position]);
}

juce::String Session::presetDisplayName() const
{
    const juce::ScopedLock sl (textLock);
    if (userPresetName.isNotEmpty())
        return userPresetName;
    if (currentProgram >= 0 && currentProgram < (int) spec.presets.size())
        return titleOf (spec.presets[(size_t) currentProgram].name);
    return "Init";
}

void Session::resetToDefaults()
{
    undoHistory.checkpoint();

    const UndoHistory::ScopedSuspend suspend (undoHistory);
    {
        const juce::ScopedLock sl (textLock);
        currentProgram = 0;
        userPresetName.clear();
    }
    applyPreset ({"Init", {}});
}

juce::String Session::presetTag() const
{
    const juce::ScopedLock sl (textLock);
    return userPresetName.isNotEmpty() ? userPrefix + userPresetName : programPrefix + juce::String (currentProgram);
}

void Session::applyPresetTag (const juce::String& tag)
{
    const juce::ScopedLock sl (textLock);
    if (tag.startsWith (userPrefix))
        userPresetName = OutsideText::cut (tag.substring (userPrefix.length()));
    else if (tag.startsWith (programPrefix))
    {
        userPresetName.clear();
        currentProgram = validProgram (tag.substring (programPrefix.length()));
    }
}

juce::String Session::getUserPresetName() const
{
    const juce::ScopedLock sl (textLock);
    return userPresetName;
}

void Session::setUserPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (textLock);
    userPresetName = OutsideText::cut (name);
}

std::unique_ptr<juce::XmlElement> Session::userPresetXml()
{
    // A preset file carries the parameters and the program only: no mappings.
    juce::ValueTree state;
    {
        const juce::ScopedLock sl (stateLock);
        state = tree.copyState();
    }
    takeSections (state);
    for (int i = state.getNumChildren(); --i >= 0;)
        if (!state.getChild (i).hasType (paramType))
            state.removeChild (i, nullptr);
    state.removeAllProperties (nullptr);
    state.setProperty (programAttribute, getCurrentProgram(), nullptr);
    return state.createXml();
}

bool Session::loadUserPresetState (const juce::XmlElement& element, const juce::String& name)
{
    if (element.getTagName() != spec.product.id)
        return false;

    undoHistory.checkpoint();

    const UndoHistory::ScopedSuspend suspend (undoHistory);
    for (auto* parameter : unitParameters)
    {
        const auto* stored = paramElement (element, parameter->paramID);
        setNormalised (*parameter, stored != nullptr
                                       ? storedNormalised (*parameter, stored->getStringAttribute ("value"))
                                       : parameter->getDefaultValue());
    }

    const juce::ScopedLock sl (textLock);
    currentProgram = validProgram (element.getStringAttribute (programAttribute.toString()));
    userPresetName = OutsideText::cut (name);
    return true;
}

//==============================================================================
Session::Slot Session::getCompareSlot() const
{
    const juce::ScopedLock sl (textLock);
    return compareSlot;
}

Snapshot Session::getOtherSlot() const
{
    const juce::ScopedLock sl (textLock);
    return otherSlot;
}

void Session::selectCompareSlot (Slot slot)
{
    if (slot == getCompareSlot())
        return;

    const auto live = undoHistory.capture();
    Snapshot target;
    {
        const juce::ScopedLock sl (textLock);
        target = otherSlot.isEmpty() ? live : otherSlot;
        otherSlot = live;
        compareSlot = slot;
    }

    keepBypass (target, live, *bypassParameter);

    undoHistory.swapParked();

    const UndoHistory::ScopedSuspend suspend (undoHistory);
    undoHistory.apply (target);
}

void Session::copyAToB()
{
    const auto live = undoHistory.capture();

    if (getCompareSlot() == A)
    {
        Snapshot oldB;
        {
            const juce::ScopedLock sl (textLock);
            oldB = std::exchange (otherSlot, live);
        }

        // The copy can be undone inside slot B.
        if (!oldB.isEmpty() && oldB != live)
            undoHistory.pushParked (oldB, live);
        return;
    }

    auto a = getOtherSlot();
    if (a.isEmpty() || a == live)
        return;

    keepBypass (a, live, *bypassParameter);

    undoHistory.checkpoint();
    const UndoHistory::ScopedSuspend suspend (undoHistory);
    undoHistory.apply (a);
}

juce::ValueTree Session::writeCompare() const
{
    juce::ValueTree compare (compareType);
    const juce::ScopedLock sl (textLock);
    compare.setProperty ("active", compareSlot == B ? "B" : "A", nullptr);

    if (!otherSlot.isEmpty())
    {
        juce::ValueTree other ("OTHER");
        other.setProperty ("preset", otherSlot.tag, nullptr);
        const auto& parameters = processor.getParameters();
        const auto count = std::min ((size_t) parameters.size(), otherSlot.values.size());
        for (size_t i = 0; i < count; ++i)
        {
            juce::ValueTree p ("P");
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]))
                p.setProperty ("id", parameter->paramID, nullptr);
            p.setProperty ("v", otherSlot.values[i], nullptr);
            other.appendChild (p, nullptr);
        }
        compare.appendChild (other, nullptr);
    }
    return compare;
}

void Session::readCompare (const juce::ValueTree& compare)
{
    Snapshot slot;
    const auto other = compare.getChildWithName ("OTHER");
    if (other.isValid())
    {
        slot.tag = OutsideText::cut (other.getProperty ("preset").toString(),
                                     userPrefix.length() + OutsideText::maximumNameLength);
        for (auto* p : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto stored =
                parameter != nullptr ? other.getChildWithProperty ("id", parameter->paramID) : juce::ValueTree();
            slot.values.push_back (parameter != nullptr ? storedNormalised (*parameter, stored.getProperty ("v"), true)
                                                        : p->getDefaultValue());
        }
    }

    const juce::ScopedLock sl (textLock);
    otherSlot = std::move (slot);
    compareSlot = compare.getProperty ("active").toString() == "B" ? B : A;
}

//==============================================================================
juce::var Session::getViewProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    const juce::ScopedLock sl (textLock);
    return viewState.getProperty (name, defaultValue);
}

void Session::setViewProperty (const juce::Identifier& name, const juce::var& value)
{
    {
        const juce::ScopedLock sl (textLock);
        if (viewState.hasProperty (name) ? viewState.getProperty (name) == value
                                         : viewState.getNumProperties() >= maximumViewProperties)
            return;
        viewState.setProperty (name, value.isString() ? juce::var (OutsideText::cut (value.toString())) : value,
                               nullptr);
    }
    // Outside the lock: the host may answer on another thread that wants the state.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

juce::ValueTree Session::getViewState() const
{
    const juce::ScopedLock sl (textLock);
    return viewState.createCopy();
}

//==============================================================================
void Session::getStateInformation (juce::MemoryBlock& destData)
{
    getStateInformation (destData, [] (const juce::RangedAudioParameter&) { return true; });
}

void Session::getStateInformation (juce::MemoryBlock& destData,
                                   const std::function<bool (const juce::RangedAudioParameter&)>& include)
{
    const juce::ScopedLock call (hostCallLock);

    juce::ValueTree state;
    {
        const juce::ScopedLock sl (stateLock);
        state = tree.copyState();
    }
    takeSections (state);
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto child = state.getChild (i);
        if (!child.hasType (paramType))
            continue;
        auto* parameter = tree.getParameter (child.getProperty (idAttribute).toString());
        if (parameter == nullptr || !include (*parameter))
            state.removeChild (i, nullptr);
    }
    state.removeProperty (userPresetAttribute, nullptr);
    state.appendChild (writeCompare(), nullptr);
    {
        const juce::ScopedLock sl (textLock);
        state.setProperty (programAttribute, currentProgram, nullptr);
        if (userPresetName.isNotEmpty())
            state.setProperty (userPresetAttribute, userPresetName, nullptr);
        state.appendChild (viewState.createCopy(), nullptr);
    }

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void Session::setStateInformation (const void* data, int sizeInBytes)
{
    restore (data, sizeInBytes, true);
}

std::optional<juce::StringArray> Session::setStateKeepingAbsentParameters (const void* data, int sizeInBytes)
{
    return restore (data, sizeInBytes, false);
}

std::optional<juce::StringArray> Session::restore (const void* data, int sizeInBytes, bool absentTakeDefaults)
{
    const auto xml = readBlobXml (data, sizeInBytes, spec.product.id);
    if (xml == nullptr)
        return {};

    auto state = juce::ValueTree::fromXml (*xml);
    if (!state.isValid())
        return {};

    const juce::ScopedLock call (hostCallLock);

    const int program = validProgram (state.getProperty (programAttribute));
    const auto presetName = OutsideText::cut (state.getProperty (userPresetAttribute).toString());
    state.removeAllProperties (nullptr); // the root carries nothing else of ours
    const auto sections = takeSections (state);

    // Every parameter gets a PARAM of its own holding just its id and a finite value the tree can take as it is:
    // the stored one when it reads as a finite number, the default otherwise (the tree itself would keep the
    // current value of a missing one). Nothing else a blob carried there travels on.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> restored;
    juce::StringArray carried;
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        const auto stored = state.getChildWithProperty (idAttribute, parameter->paramID);
        if (stored.isValid())
            carried.add (parameter->paramID);
        const float normalised = stored.isValid() || absentTakeDefaults
                                     ? storedNormalised (*parameter, stored.getProperty (valueAttribute))
                                     : parameter->getValue();
        juce::ValueTree child (paramType);
        child.setProperty (idAttribute, parameter->paramID, nullptr);
        child.setProperty (valueAttribute, parameter->convertFrom0to1 (normalised), nullptr);
        const int index = state.indexOf (stored);
        if (index >= 0)
            state.removeChild (index, nullptr);
        state.addChild (child, index, nullptr); // in its place, or at the end
        restored.emplace_back (parameter, normalised);
    }

    // The mappings go into the new state before it goes live: the tree's timer writes parameter values into the
    // live state on the message thread without our lock, so no host thread may change it after the replacement.
    auto mappings = midiLearn.takeFromState (state);
    {
        const juce::ScopedLock sl (stateLock);
        tree.replaceState (state);
        midiLearn.adopt (std::move (mappings));
    }
    {
        const juce::ScopedLock sl (textLock);
        currentProgram = program;
        userPresetName = presetName;
        viewState = boundedView (sections.view);
    }

    // Pushes the restored values to hosts that ignore the tree's own update.
    for (const auto& [parameter, normalised] : restored)
        if (std::abs (normalised - parameter->getValue()) > 1.0e-6f)
            parameter->setValueNotifyingHost (normalised);

    readCompare (sections.compare);
    undoHistory.clear(); // both slots' histories
    return carried;
}

} // namespace orvane::hw
