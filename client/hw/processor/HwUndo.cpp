/*
 * Keeps a plug-in-side undo and redo history of every host parameter's normalised value plus a
 * preset tag, stored as snapshots. The object listens to each parameter, and a gesture starting on
 * the message thread takes a checkpoint of the state before the edit, unless apply is running or a
 * suspend is active. undo and redo first drop a redo future that no longer matches the current
 * state. They then move snapshots between the stacks under stacksLock and apply the target with
 * that lock released, so parameters are never read or set while it is held. A second, parked set
 * of stacks can be swapped in as a whole.
 */
#include "client/hw/processor/HwUndo.h"

namespace orvane::hw
{

bool Snapshot::operator== (const Snapshot& other) const noexcept
{
    // Sizes and tags are compared first, so the element loop can never index past the shorter
    // list.
    if (values.size() != other.values.size() || tag != other.tag)
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!(values[i] == other.values[i]))
            return false;
    return true;
}

// The parameter list is copied once here, and the same list is walked in the destructor, so both
// register and unregister on exactly the same parameters.
UndoHistory::UndoHistory (juce::AudioProcessor& processor, int capacityToUse)
    : parameters (processor.getParameters())
    , capacity (capacityToUse)
{
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

UndoHistory::~UndoHistory()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

Snapshot UndoHistory::capture() const
{
    Snapshot s;
    s.values.reserve ((size_t) parameters.size());
    for (auto* parameter : parameters)
        s.values.push_back (parameter->getValue());
    if (captureTag)
        s.tag = captureTag();
    return s;
}

void UndoHistory::apply (const Snapshot& snapshot)
{
    // While this lives, the gestures started below reach parameterGestureChanged with applying
    // set, so restoring a snapshot never records a checkpoint of its own.
    const juce::ScopedValueSetter<bool> setApplying (applying, true);

    // A snapshot holding a different count of values than there are parameters restores only the
    // leading values both share.
    const auto count = std::min ((size_t) parameters.size(), snapshot.values.size());
    for (size_t j = 0; j < count; ++j)
    {
        auto* parameter = parameters[(int) j];
        // Unchanged parameters are skipped, so they raise no gesture and send nothing to the host.
        if (parameter->getValue() != snapshot.values[j])
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (snapshot.values[j]);
            parameter->endChangeGesture();
        }
    }

    if (restoreTag)
        restoreTag (snapshot.tag);
}

void UndoHistory::dropStaleFuture()
{
    // The state is read before the lock is taken, keeping parameter access outside stacksLock.
    const auto now = capture();
    const juce::ScopedLock sl (stacksLock);
    // Redo stays valid only while the state equals the one left by the last checkpoint, undo or
    // redo. Any change since then, such as host automation, which takes no checkpoint, discards
    // it.
    if (!stacks.redo.empty() && now != stacks.last)
        stacks.redo.clear();
}

void UndoHistory::checkpoint()
{
    dropStaleFuture();

    auto s = capture();
    const juce::ScopedLock sl (stacksLock);
    // A gesture that changed nothing since the previous checkpoint adds no duplicate entry. With
    // capacity 3 and a fourth entry pushed, index 0 is erased.
    if (stacks.undo.empty() || stacks.undo.back() != s)
    {
        stacks.undo.push_back (s);
        if ((int) stacks.undo.size() > capacity)
            stacks.undo.erase (stacks.undo.begin());
    }
    // last is updated even when no entry was pushed, because the current state is what a later
    // redo check compares against.
    stacks.last = std::move (s);
}

int UndoHistory::firstDifferentFromNow() const
{
    const auto now = capture();
    const juce::ScopedLock sl (stacksLock);
    for (int i = (int) stacks.undo.size(); --i >= 0;)
        if (stacks.undo[(size_t) i] != now)
            return i;
    return -1;
}

void UndoHistory::undo()
{
    dropStaleFuture();

    const auto now = capture();
    Snapshot target;
    {
        const juce::ScopedLock sl (stacksLock);
        int i = (int) stacks.undo.size();
        // Top entries equal to the current state are skipped. For example, with undo [A, B, B] and
        // the state at B, i stops at 0, A becomes the target, B goes to redo, and undo is left
        // empty.
        while (--i >= 0 && stacks.undo[(size_t) i] == now)
        {
        }
        if (i < 0)
            return;
        stacks.redo.push_back (now);
        target = stacks.undo[(size_t) i];
        stacks.undo.resize ((size_t) i);
    }

    apply (target);
    // last is the state read back after apply, not the target, so the next stale check compares
    // against what the parameters actually hold.
    const auto after = capture();
    const juce::ScopedLock sl (stacksLock);
    stacks.last = after;
}

void UndoHistory::redo()
{
    dropStaleFuture();

    const auto now = capture();
    Snapshot target;
    {
        const juce::ScopedLock sl (stacksLock);
        if (stacks.redo.empty())
            return;
        stacks.undo.push_back (now);
        target = stacks.redo.back();
        stacks.redo.pop_back();
    }

    apply (target);
    const auto after = capture();
    const juce::ScopedLock sl (stacksLock);
    stacks.last = after;
}

void UndoHistory::clear()
{
    const juce::ScopedLock sl (stacksLock);
    // Only the lock is touched here, never a parameter, which is why this can run on a host
    // thread.
    stacks = {};
    parked = {};
}

bool UndoHistory::canRedo() const
{
    const auto now = capture();
    const juce::ScopedLock sl (stacksLock);
    // This uses the same condition dropStaleFuture uses to keep the redo stack.
    return !stacks.redo.empty() && now == stacks.last;
}

UndoHistory::Stacks UndoHistory::getStacks() const
{
    const juce::ScopedLock sl (stacksLock);
    return stacks;
}

UndoHistory::Stacks UndoHistory::getParked() const
{
    const juce::ScopedLock sl (stacksLock);
    return parked;
}

void UndoHistory::swapParked()
{
    const juce::ScopedLock sl (stacksLock);
    std::swap (stacks, parked);
}

void UndoHistory::pushParked (const Snapshot& previous, const Snapshot& now)
{
    const juce::ScopedLock sl (stacksLock);
    // The parked history is edited without touching any parameter, and its redo future is cleared
    // as after any new edit.
    parked.undo.push_back (previous);
    if ((int) parked.undo.size() > capacity)
        parked.undo.erase (parked.undo.begin());
    parked.redo.clear();
    parked.last = now;
}

void UndoHistory::parameterGestureChanged (int, bool gestureIsStarting)
{
    // Host automation from its own threads and our own bulk changes never make checkpoints. The thread is
    // checked first: the other two belong to the message thread.
    if (gestureIsStarting && juce::MessageManager::existsAndIsCurrentThread() && !applying && suspendCount == 0)
        checkpoint();
}

} // namespace orvane::hw
