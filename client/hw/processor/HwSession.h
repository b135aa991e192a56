#pragma once

#include "client/hw/processor/HwOutsideText.h"

#include "client/hw/processor/HwMidiLearn.h"
#include "client/hw/processor/HwUndo.h"
#include "client/hw/processor/HwUnitSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::hw
{

/** The processor's memory: the host state blob, the factory programs and their order, the identity of the
    current preset, the A/B compare slots and the editor's view state.

    Hosts call the state and program operations from their own threads as well as from the message thread
    (autosave workers, loaders), while the user edits on the message thread. Three locks keep that safe, and none
    of them is ever held while a host parameter is set except the outermost:
    - the host-call lock, taken first by the host's own calls (state and programs), makes them whole with respect
      to each other;
    - the state lock (shared with MIDI learn) guards the parameter tree's state against being copied or
      replaced while another thread changes it;
    - the text lock guards the session's own fields (preset identity, compare slots, view state) for the few
      instructions that read or write them.
    Parameter listeners (the undo history's gesture listener among them) take only the innermost locks, so a
    listener and a host thread never wait on each other. The audio thread takes none of them. */
class Session
{
public:
    enum Slot : int
    {
        A = 0,
        B = 1
    };

    static inline const juce::Identifier programAttribute{"program"};
    static inline const juce::Identifier userPresetAttribute{"userPreset"};
    static inline const juce::Identifier compareType{"COMPARE"};
    static inline const juce::Identifier viewType{"HW_VIEW"};
    static inline const juce::Identifier paramType{"PARAM"};

    /** The longest XML text a state blob may carry (ours are a few kilobytes). */
    static constexpr int maximumBlobTextBytes = OutsideText::maximumTextBytes;

    /** View properties kept; a new name past this many is not stored (the editor uses about ten). */
    static constexpr int maximumViewProperties = 128;

    Session (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, const UnitSpec& spec,
             UndoHistory& undoHistory, MidiLearn& midiLearn, juce::CriticalSection& stateLock);

    //==============================================================================
    // Host programs
    int getNumPrograms() const;
    int getCurrentProgram() const;
    void setCurrentProgram (int index);
    juce::String getProgramName (int index) const;
    const std::vector<int>& getProgramOrder() const noexcept { return programOrder; }

    //==============================================================================
    // Presets and the identity of the current one
    void applyPreset (const Preset& preset);
    void stepPreset (int delta);
    juce::String presetDisplayName() const;
    void resetToDefaults();
    juce::String presetTag() const;
    void applyPresetTag (const juce::String& tag);
    std::unique_ptr<juce::XmlElement> userPresetXml();
    bool loadUserPresetState (const juce::XmlElement& element, const juce::String& name);
    juce::String getUserPresetName() const;
    void setUserPresetName (const juce::String& name);

    //==============================================================================
    // A/B compare
    void selectCompareSlot (Slot slot);
    Slot getCompareSlot() const;
    void copyAToB();
    Snapshot getOtherSlot() const;
    juce::ValueTree writeCompare() const;
    void readCompare (const juce::ValueTree& compare);

    //==============================================================================
    // View state of the editor
    juce::var getViewProperty (const juce::Identifier& name, const juce::var& defaultValue) const;
    void setViewProperty (const juce::Identifier& name, const juce::var& value);
    /** A copy, so a reader never shares the tree a host thread may replace. */
    juce::ValueTree getViewState() const;

    //==============================================================================
    // Host state
    void getStateInformation (juce::MemoryBlock& destData);
    void setStateInformation (const void* data, int sizeInBytes);

    /** The state blob with the PARAM of only those parameters `include` accepts: for hosts that keep parameter
        values themselves and cannot know some of them. */
    void getStateInformation (juce::MemoryBlock& destData,
                              const std::function<bool (const juce::RangedAudioParameter&)>& include);

    /** Restores a state blob like setStateInformation, except that a parameter the blob does not carry keeps its
        value instead of going to its default. Returns the ids of the parameters the blob carried, or nothing when
        the blob was not taken. */
    std::optional<juce::StringArray> setStateKeepingAbsentParameters (const void* data, int sizeInBytes);

    //==============================================================================
    // Readers shared by every place that takes settings from outside

    /** The XML of a state blob: the binary wrapper checked against its declared length, the text bounded in
        size and nesting, and the root named exactly like the unit's state. Nothing otherwise. */
    static std::unique_ptr<juce::XmlElement> readBlobXml (const void* data, int sizeInBytes,
                                                          const juce::String& stateType);

    /** A stored parameter value (real, or normalised when asked) as a normalised value; anything that is not a
        finite number gives the parameter's default. */
    static float storedNormalised (const juce::RangedAudioParameter& parameter, const juce::var& stored,
                                   bool storedIsNormalised = false);

    /** The one reader of a state's sections: keeps the first PARAM of each parameter's id and the last
        MIDI_MAPPINGS, takes COMPARE and HW_VIEW out (the last of each is returned) and removes everything else,
        every stale copy and every PARAM of no parameter included. Used on every load and before every save, so
        no stale copy ever travels on. */
    struct Sections
    {
        juce::ValueTree compare, view;
    };
    Sections takeSections (juce::ValueTree& state) const;
    static juce::ValueTree boundedView (const juce::ValueTree& view);

private:
    std::optional<juce::StringArray> restore (const void* data, int sizeInBytes, bool absentTakeDefaults);
    void setNormalised (juce::RangedAudioParameter& parameter, float target);
    void buildProgramOrder();
    int validProgram (const juce::var& stored) const;

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    const UnitSpec& spec;
    UndoHistory& undoHistory;
    MidiLearn& midiLearn;
    juce::CriticalSection& stateLock;
    juce::CriticalSection hostCallLock;
    juce::CriticalSection textLock;

    std::vector<juce::RangedAudioParameter*> unitParameters; // spec order, bypass excluded
    juce::RangedAudioParameter* bypassParameter = nullptr;
    std::vector<int> programOrder; // built once, read-only afterwards

    // Guarded by textLock:
    juce::String userPresetName;
    int currentProgram = 0;
    Slot compareSlot = A;
    Snapshot otherSlot;
    juce::ValueTree viewState{viewType};

    JUCE_DECLARE_NON_COPYABLE (Session)
};

} // namespace orvane::hw
