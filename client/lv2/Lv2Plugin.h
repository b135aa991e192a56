#pragma once

#include "client/lv2/Lv2Layout.h"
#include "client/lv2/Lv2MessageLoop.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace orvane::lv2
{

/** Remembers the values the UI wrote to the host for a while, so that the host handing one back to the plug-in a
    few blocks later is not taken for a new change: during a drag the editor is already further on. The UI writes,
    the audio thread reads; both without locks. */
class UiEchoes
{
public:
    explicit UiEchoes (size_t ports);

    void wrote (uint32_t port, float value) noexcept;
    bool isEcho (uint32_t port, float value) const noexcept;

    static constexpr int perPort = 16;
    static constexpr double windowSeconds = 1.0;

private:
    struct Entry
    {
        std::atomic<float> value{0.0f};
        std::atomic<double> time{-1.0e9};
    };
    static double now() noexcept;

    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<std::atomic<int>[]> next;
    size_t count;
};

/** The DSP half of the plug-in: the processor behind LV2's control, audio and MIDI ports.

    Each block reads the control ports and hands the values that changed since the last block to the processor,
    in that block. Nothing is ever sent back from the audio thread: the parameters are set without notifying, and
    the message thread tells the processor's listeners (the editor, the parameter tree) afterwards, marked as the
    host's own change so the UI does not write it back. */
class Plugin final : private juce::Timer
{
public:
    Plugin (double sampleRate, const LV2_URID_Map& map, const LV2_Feature* const* features);
    ~Plugin() override;

    static Plugin* instantiate (double sampleRate, const LV2_Feature* const* features);

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t sampleCount) noexcept;
    void deactivate();

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    hw::Processor& getProcessor() noexcept { return *processor; }
    const Layout& getLayout() const noexcept { return layout; }
    UiEchoes& getUiEchoes() noexcept { return echoes; }

    /** True while the message thread passes on a change that came from the host: the UI must not write it back. */
    bool isPassingOnHostChange() const noexcept { return passingOnHostChange; }

    /** Tells the processor's listeners about the parameters the host changed; message thread. */
    void passOnHostChanges();

    /** The value the host's port showed at the last block, or NaN before the first. */
    float portShown (uint32_t port) const noexcept { return shown[port].load (std::memory_order_relaxed); }

    /** The longest text of a stored state, in its base64 form. */
    static constexpr size_t maximumStateChars = 24 * 1024 * 1024;

private:
    void timerCallback() override { passOnHostChanges(); }
    void readControlPorts() noexcept;
    void readMidi (uint32_t sampleCount) noexcept;
    bool portHolds (const juce::RangedAudioParameter& parameter) const noexcept;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    SharedMessageThread messageThread;
    std::unique_ptr<hw::Processor> processor;
    Layout layout;
    UiEchoes echoes;

    LV2_URID_Map map;
    LV2_URID midiEvent = 0, atomString = 0, ownKey = 0, earlierKey = 0;
    double sampleRate;
    int maximumBlock = 8192;

    std::vector<float*> controls; // the unit's parameters, then enabled
    float* latency = nullptr;
    const LV2_Atom_Sequence* midiIn = nullptr;
    std::array<const float*, 2> audioIn{};
    std::array<float*, 2> audioOut{};
    std::array<const float*, 2> keyIn{};
    std::vector<float> keyScratch; // the key of one block, left then right

    std::vector<float> seen;                     // audio thread: the port values of the last block
    std::unique_ptr<std::atomic<float>[]> shown; // the same, for other threads
    std::atomic<uint64_t> changedByHost{0};      // parameters set from a port and not yet passed on
    std::atomic<uint64_t> keepRestored{0};       // ports the next block takes as seen without applying
    std::atomic<uint64_t> heldAgainstPorts{0};   // restored values the host's ports have not moved since
    bool passingOnHostChange = false;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Plugin)
};

} // namespace orvane::lv2
