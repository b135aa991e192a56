#pragma once

#include "client/hw/processor/HwMidiLearn.h"
#include "client/hw/processor/HwSession.h"
#include "client/hw/processor/HwTaps.h"
#include "client/hw/processor/HwUndo.h"
#include "client/hw/processor/HwUnitSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace orvane::hw
{

/** The host-facing processor of a unit: host parameters, the port on the audio thread, bypass with a
    latency-matched dry ring and a crossfade, metering and latency reporting. */
class Processor : public juce::AudioProcessor
{
public:
    /** Makes the processor's editor. The plug-in entry supplies it, so that the processor never depends on the
        editor; a processor without one has no editor (tools, tests). */
    using EditorFactory = juce::AudioProcessorEditor* (*) (Processor&);

    explicit Processor (UnitSpec unitSpec, EditorFactory editorFactory = nullptr);
    ~Processor() override;

    //==============================================================================
    const juce::String getName() const override;
    juce::StringArray getAlternateDisplayNames() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return makeEditor != nullptr; }
    juce::AudioProcessorEditor* createEditor() override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    // Programs and host state may be called from host threads other than the message thread; the session
    // makes them safe (see Session).
    int getNumPrograms() override { return session.getNumPrograms(); }
    int getCurrentProgram() override { return session.getCurrentProgram(); }
    void setCurrentProgram (int index) override { session.setCurrentProgram (index); }
    const juce::String getProgramName (int index) override { return session.getProgramName (index); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override { session.getStateInformation (destData); }
    void setStateInformation (const void* data, int sizeInBytes) override
    {
        session.setStateInformation (data, sizeInBytes);
    }

    //==============================================================================
    const UnitSpec& getSpec() const noexcept { return spec; }
    const ParamSpec* paramSpec (const juce::String& id) const;
    juce::RangedAudioParameter* parameter (const juce::String& id) const;
    /** The tree itself, for its parameters: its state is replaced by host threads, so read that only through
        stateType() or under the state lock. */
    juce::AudioProcessorValueTreeState& getTree() noexcept { return tree; }
    /** The type of the parameter tree's state, read under the state lock. */
    juce::String stateType() const
    {
        const juce::ScopedLock sl (stateLock);
        return tree.state.getType().toString();
    }
    Taps& getTaps() noexcept { return taps; }
    Port& getPort() noexcept { return *port; }

    int getPortLatency() const noexcept { return portLatency.load (std::memory_order_relaxed); }
    int getReportedLatency() const noexcept { return reportedLatency.load (std::memory_order_relaxed); }
    int getPrepareCount() const noexcept { return prepareCount; }
    int getDryCapacity() const noexcept { return dryCapacity; }
    double getLastSampleRate() const noexcept { return lastSampleRate; }

    /** Bypass switches by crossfading the processed and the latency-matched dry signal over this time. */
    static constexpr double bypassFadeSeconds = 0.015;

    /** One step of the latency watch: tells the host when the port's latency has changed. */
    void checkLatency();

    /** The host parameters a unit's parameter table describes, plus the bypass parameter. */
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout (const std::vector<ParamSpec>& params);
    /** The main input and output, and for a unit with an external key the "Side-chain" input, off by default. */
    static BusesProperties busesOf (const UnitSpec& unitSpec);

    /** Audio thread: the external key of the next processBlock, for an entry that receives it beside the audio
        rather than as a bus (LV2). One or two channels of the block's length; the processor may clean them in
        place. Without this call the side-chain bus, when enabled, is the key. */
    void handKey (float* left, float* right) noexcept
    {
        handedKey[0] = left;
        handedKey[1] = right;
    }

    /** The unit's key source parameter chooses the external key. */
    bool isKeyExternal() const noexcept;

    //==============================================================================
    // Presets, compare and view state: the session's operations, reached through the processor

    /** Moves every unit parameter (bypass excluded) to the preset's value, or to its default. */
    void applyPreset (const Preset& preset) { session.applyPreset (preset); }
    void stepPreset (int delta) { session.stepPreset (delta); }
    juce::String presetDisplayName() const { return session.presetDisplayName(); }
    void resetToDefaults() { session.resetToDefaults(); }

    /** "user:" and the user preset name, or "program:" and the current program. */
    juce::String presetTag() const { return session.presetTag(); }
    void applyPresetTag (const juce::String& tag) { session.applyPresetTag (tag); }

    /** The content of a preset file: the parameter tree's state with "program", without MIDI mappings. */
    std::unique_ptr<juce::XmlElement> userPresetXml() { return session.userPresetXml(); }
    /** Loads the settings of a preset file as one undoable step; false (and no change) for another unit's. */
    bool loadUserPresetState (const juce::XmlElement& element, const juce::String& name)
    {
        return session.loadUserPresetState (element, name);
    }

    juce::String getUserPresetName() const { return session.getUserPresetName(); }
    void setUserPresetName (const juce::String& name) { session.setUserPresetName (name); }
    const std::vector<int>& getProgramOrder() const noexcept { return session.getProgramOrder(); }

    using Slot = Session::Slot;
    static constexpr Slot A = Session::A;
    static constexpr Slot B = Session::B;

    void selectCompareSlot (Slot slot) { session.selectCompareSlot (slot); }
    Slot getCompareSlot() const { return session.getCompareSlot(); }
    void copyAToB() { session.copyAToB(); }
    Snapshot getOtherSlot() const { return session.getOtherSlot(); }
    juce::ValueTree writeCompare() const { return session.writeCompare(); }
    void readCompare (const juce::ValueTree& compare) { session.readCompare (compare); }

    juce::var getViewProperty (const juce::Identifier& name, const juce::var& defaultValue) const
    {
        return session.getViewProperty (name, defaultValue);
    }
    void setViewProperty (const juce::Identifier& name, const juce::var& value)
    {
        session.setViewProperty (name, value);
    }
    juce::ValueTree getViewState() const { return session.getViewState(); }

    Session& getSession() noexcept { return session; }
    UndoHistory& getUndoHistory() noexcept { return undoHistory; }
    MidiLearn& getMidiLearn() noexcept { return midiLearn; }

    static constexpr int undoCapacity = 128;

private:
    struct LatencyWatch final : juce::Timer
    {
        explicit LatencyWatch (Processor& p)
            : owner (p)
        {
        }
        void timerCallback() override { owner.checkLatency(); }
        Processor& owner;
    };

    void keepDry (const float* left, const float* right, int count) noexcept;
    void delayDry (float* left, float* right, int count) noexcept;
    void findKey (juce::AudioBuffer<float>& buffer) noexcept;
    void processPort (float* left, float* right, int count, int keyOffset) noexcept;
    void runPort (float* left, float* right, int count, int keyOffset) noexcept;
    void fadeBypass (float* left, float* right, int count, float target) noexcept;

    UnitSpec spec;
    EditorFactory makeEditor = nullptr;
    juce::AudioProcessorValueTreeState tree;
    Taps taps;
    juce::CriticalSection stateLock; // around the parameter tree's state: the session's and MIDI learn's
    UndoHistory undoHistory;
    MidiLearn midiLearn;
    Session session;
    LatencyWatch latencyWatch{*this};
    std::unique_ptr<Port> port;
    std::vector<juce::RangedAudioParameter*> params;
    juce::RangedAudioParameter* bypassParameter = nullptr;
    std::vector<float> values;
    int keySourceIndex = -1;                  // in values, or -1 for a unit without an external key
    float* blockKey[2]{nullptr, nullptr};     // this block's key channels, when a key arrives
    float* handedKey[2]{nullptr, nullptr};    // the next block's key, handed beside the audio
    std::vector<float> monoScratch;
    std::vector<float> dryRing;
    int dryCapacity = 0;
    int dryWritePosition = 0;
    std::vector<float> fadeDry;  // the delayed dry signal during a bypass fade, both channels
    float bypassMix = 0.0f;      // 0: processed, 1: dry
    float bypassFadeStep = 1.0f; // per sample
    bool bypassSettled = false;  // false after prepare and reset: the next block's bypass state applies at once
    bool portIdle = false;       // the port has not run since bypass took over; its lines hold old audio
    double lastSampleRate = 0.0;
    int prepareCount = 0;
    std::atomic<int> portLatency{0};
    std::atomic<int> reportedLatency{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace orvane::hw
