#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace orvane::hw
{

/** One state of the plug-in: the normalised value of every host parameter, in host order, and the preset tag. */
struct Snapshot
{
    std::vector<float> values;
    juce::String tag;

    bool isEmpty() const noexcept { return values.empty(); }

    /** Equal lists and equal tags; a NaN never equals anything. */
    bool operator== (const Snapshot& other) const noexcept;
    bool operator!= (const Snapshot& other) const noexcept { return ! operator== (other); }
};

/** The plug-in's own undo and redo of parameter settings, independent of the host's undo.
    A checkpoint holds the state before an edit: it is taken when a gesture starts on the message thread. */
class UndoHistory final : private juce::AudioProcessorParameter::Listener
{
public:
    /** Everything one compare slot keeps of its history; the compare code exchanges it as one unit. */
    struct Stacks
    {
        std::vector<Snapshot> undo; // oldest first
        std::vector<Snapshot> redo; // most recently undone last
        Snapshot last;              // the state at the last checkpoint, undo or redo
    };

    UndoHistory (juce::AudioProcessor& processor, int capacity);
    ~UndoHistory() override;

    /** Returns the current preset tag; set by the processor. */
    std::function<juce::String()> captureTag;
    /** Restores a preset tag; set by the processor. */
    std::function<void (const juce::String&)> restoreTag;

    Snapshot capture() const;
    void apply (const Snapshot& snapshot);

    void checkpoint();
    void undo();
    void redo();
    void clear();

    /** Index of the topmost undo entry that differs from the current state, or -1. */
    int firstDifferentFromNow() const;
    bool canUndo() const { return firstDifferentFromNow() >= 0; }
    bool canRedo() const;

    const Stacks& getStacks() const noexcept { return stacks; }
    void swapStacks (Stacks& other) noexcept { std::swap (stacks, other); }
    int getCapacity() const noexcept { return capacity; }

    /** Suppresses gesture checkpoints while it lives, around the processor's own bulk changes. */
    class ScopedSuspend
    {
    public:
        explicit ScopedSuspend (UndoHistory& h) : history (h) { ++history.suspendCount; }
        ~ScopedSuspend() { --history.suspendCount; }

    private:
        UndoHistory& history;
        JUCE_DECLARE_NON_COPYABLE (ScopedSuspend)
    };

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool gestureIsStarting) override;
    void dropStaleFuture();

    juce::Array<juce::AudioProcessorParameter*> parameters;
    bool applying = false;
    int suspendCount = 0;
    Stacks stacks;
    int capacity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoHistory)
};

} // namespace orvane::hw
