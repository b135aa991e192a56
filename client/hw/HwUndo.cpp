/*
 * Keeps a bounded history of whole parameter states so the plug-in can undo and redo settings by
 * itself. A gesture that starts on the message thread records a checkpoint, unless the history is
 * applying a state or a ScopedSuspend is alive. Undo and redo capture the current state, push it
 * onto the opposite stack and apply the chosen snapshot through host-notifying gestures. The
 * `last` snapshot holds the state after each checkpoint, undo or redo; once the live state differs
 * from it, the redo stack is discarded as stale.
 */
#include "client/hw/HwUndo.h"

namespace orvane::hw
{

bool Snapshot::operator== (const Snapshot& other) const noexcept
{
    if (values.size() != other.values.size() || tag != other.tag)
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (! (values[i] == other.values[i]))
            return false;
    return true;
}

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
    // The flag stays set until return, so the gestures begun below do not record checkpoints of
    // their own.
    const juce::ScopedValueSetter<bool> setApplying (applying, true);

    // A snapshot with a different parameter count is applied only up to the shorter length.
    const auto count = std::min ((size_t) parameters.size(), snapshot.values.size());
    for (size_t j = 0; j < count; ++j)
    {
        auto* parameter = parameters[(int) j];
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
    if (! stacks.redo.empty() && capture() != stacks.last)
        stacks.redo.clear();
}

void UndoHistory::checkpoint()
{
    dropStaleFuture();

    auto s = capture();
    // An unchanged state is stored once. Past capacity the oldest entry goes, e.g. capacity 3
    // holding four entries erases index 0.
    if (stacks.undo.empty() || stacks.undo.back() != s)
    {
        stacks.undo.push_back (s);
        if ((int) stacks.undo.size() > capacity)
            stacks.undo.erase (stacks.undo.begin());
    }
    stacks.last = std::move (s);
}

int UndoHistory::firstDifferentFromNow() const
{
    const auto now = capture();
    // Scans from the newest entry and skips entries equal to now, so a checkpoint from a gesture
    // that changed nothing cannot turn undo into a no-op.
    for (int i = (int) stacks.undo.size(); --i >= 0;)
        if (stacks.undo[(size_t) i] != now)
            return i;
    return -1;
}

void UndoHistory::undo()
{
    dropStaleFuture();

    const int i = firstDifferentFromNow();
    if (i < 0)
        return;

    stacks.redo.push_back (capture());
    const auto target = stacks.undo[(size_t) i];
    // The target and everything newer are dropped; the target now lives in the current state.
    stacks.undo.resize ((size_t) i);

    apply (target);
    stacks.last = capture();
}

void UndoHistory::redo()
{
    dropStaleFuture();
    if (stacks.redo.empty())
        return;

    stacks.undo.push_back (capture());
    const auto target = stacks.redo.back();
    stacks.redo.pop_back();

    apply (target);
    stacks.last = capture();
}

void UndoHistory::clear()
{
    stacks = {};
}

bool UndoHistory::canRedo() const
{
    return ! stacks.redo.empty() && capture() == stacks.last;
}

void UndoHistory::parameterGestureChanged (int, bool gestureIsStarting)
{
    // Host automation from its own threads and our own bulk changes never make checkpoints.
    if (gestureIsStarting && ! applying && suspendCount == 0 && juce::MessageManager::existsAndIsCurrentThread())
        checkpoint();
}

} // namespace orvane::hw
