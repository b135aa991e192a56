#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace orvane::hw
{

/** Ties MIDI continuous controllers to host parameters. The audio thread only looks controllers up in a fixed
    table and queues their values; the 60 Hz timer on the message thread moves the parameters, with a short
    glide for continuous ones. The mappings live in the parameter tree's state, so they travel with the host
    project but not with preset files.

    The learn state belongs to the message thread; processMidi to the audio thread. A host may restore its state
    from any thread, so the mappings and glides sit behind a lock of their own that is never held while a
    parameter is set, and every access to the tree's state holds the lock given at construction (the
    processor's state lock, always taken before the mappings' lock). Only the message thread writes the mappings
    into the live state: the tree's own timer writes parameter values there without that lock. */
class MidiLearn final : private juce::Timer
{
public:
    struct Mapping
    {
        int cc = 0;      // 0 … 127
        int channel = 1; // 1 … 16
        juce::String paramId;
    };

    struct PendingValue
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float value = 0.0f;
    };

    struct Glide
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float target = 0.0f;
    };

    enum State : int
    {
        idle = 0,
        armed = 1,
        heard = 2,
        learned = 3
    };

    static constexpr int pendingCapacity = 512;
    static constexpr float glideCoefficient = 0.48658287525177f; // 1 - e^(-2/3): about 0.23 s across the range
    static inline const juce::Identifier mappingsType{"MIDI_MAPPINGS"};

    MidiLearn (juce::AudioProcessorValueTreeState& tree, juce::CriticalSection& stateLock);
    ~MidiLearn() override;

    /** Audio thread, first thing in every block: never allocates, never locks. */
    void processMidi (const juce::MidiBuffer& midi) noexcept;

    //==============================================================================
    void armFor (const juce::String& paramId);
    void startLearn();
    void cancel();
    void setLearnMode (bool shouldBeOn);
    void clearAllMappings();
    void removeMapping (const juce::String& paramId);
    bool getMappingFor (const juce::String& paramId, int& cc, int& channel) const;

    /** The mappings a state about to be restored carries, keeping only those that can work. Its section is
        written again from them, so nothing else a blob carried there travels on. Touches only the given tree, so
        a host thread can call it before the state goes live. */
    std::vector<Mapping> takeFromState (juce::ValueTree& state) const;

    /** Puts mappings taken from a state in use and ends every glide, without touching any tree. Call it holding
        the state lock, together with the replacement of the state that carries them (any thread). */
    void adopt (std::vector<Mapping> restored);

    /** One tick of the 60 Hz timer (public so that a caller can step it deterministically). */
    void timerCallback() override;

    State getState() const noexcept { return state; }
    const juce::String& getArmedId() const noexcept { return armedId; }
    const juce::String& getLastLearnedId() const noexcept { return lastLearnedId; }
    int getLearnedCc() const noexcept { return learnedCc; }
    int getLearnedChannel() const noexcept { return learnedChannel; }
    bool isLearnMode() const noexcept { return learnMode; }
    std::vector<Mapping> getMappings() const;
    std::vector<Glide> getGlides() const;

    /** The parameter a controller drives, as the audio thread sees it. */
    juce::RangedAudioParameter* parameterFor (int channel, int cc) const noexcept;

    /** Called on the message thread after every change of the learn state or the mappings. */
    std::function<void()> onChange;

private:
    void setState (State newState);
    void notify();
    void completeLearn (const juce::String& paramId);
    void rebuildTable();
    void saveToState();
    static juce::ValueTree sectionOf (const std::vector<Mapping>& mappingsToWrite);
    void applyPending();
    void stepGlides();
    static bool jumps (const juce::RangedAudioParameter& parameter);

    juce::AudioProcessorValueTreeState& tree;
    juce::CriticalSection& stateLock;
    juce::CriticalSection mappingsLock;
    std::vector<Mapping> mappings; // guarded by mappingsLock, and so are the glides and their generation
    std::array<std::array<std::atomic<juce::RangedAudioParameter*>, 128>, 16> table{};
    juce::AbstractFifo pendingFifo{pendingCapacity};
    std::array<PendingValue, pendingCapacity> pending{};
    std::vector<Glide> glides;
    int glidesGeneration = 0;
    std::vector<Glide> stepping; // message thread
    State state = idle;
    std::atomic<State> audioState{idle};
    std::atomic<bool> heardFlag{false};
    std::atomic<bool> changedElsewhere{false}; // for the next tick to announce
    std::atomic<int> heardController{-1}, heardChannel{-1};
    juce::String armedId, lastLearnedId;
    int learnedCc = -1, learnedChannel = -1;
    bool learnMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearn)
};

} // namespace orvane::hw
