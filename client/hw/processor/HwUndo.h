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
    bool operator!= (const Snapshot& other) const noexcept { return !operator== (other); }
};

/** The plug-in's own undo and redo of parameter settings, independent of the host's undo.
    A checkpoint holds the state before an edit: it is taken when a gesture starts on the message thread.

    Everything but clear() runs on the message thread. A host may restore its state, and so clear the history,
    from another thread: the stacks sit behind a lock of their own that is never held while parameters are read
    or set, so a gesture listener and a host thread can never wait on each other. */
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

    /** A copy of the active stacks. */
    Stacks getStacks() const;

    /** Exchanges the active stacks with the parked ones (the other compare slot's history). */
    void swapParked();
    /** Records, in the parked history, that its state went from previous to now (dropping the oldest entry beyond
        the capacity); so a copy into the other slot can be undone there. */
    void pushParked (const Snapshot& previous, const Snapshot& now);
    /** A copy of the parked stacks. */
    Stacks getParked() const;
    int getCapacity() const noexcept { return capacity; }

    /** Suppresses gesture checkpoints while it lives, around the processor's own bulk changes. Checkpoints are
        only ever taken on the message thread, so the count is only ever touched there: elsewhere this does
        nothing. */
    class ScopedSuspend
    {
    public:
        explicit ScopedSuspend (UndoHistory& h)
            : history (h)
            , engaged (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (engaged)
                ++history.suspendCount;
        }
        ~ScopedSuspend()
        {
            if (engaged)
                --history.suspendCount;
        }

    private:
        UndoHistory& history;
        const bool engaged;
        JUCE_DECLARE_NON_COPYABLE (ScopedSuspend)
    };

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool gestureIsStarting) override;
    void dropStaleFuture();

    juce::Array<juce::AudioProcessorParameter*> parameters;
    bool applying = false; // message thread only
    int suspendCount = 0;  // message thread only
    juce::CriticalSection stacksLock;
    Stacks stacks, parked; // guarded by stacksLock
    int capacity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoHistory)
};

} // namespace orvane::hw
