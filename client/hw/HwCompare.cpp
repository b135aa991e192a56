// A/B compare: the live slot is the processor's parameters; the other slot is a stored snapshot with its
// own undo history.
#include "client/hw/HwProcessor.h"

#include <cmath>

namespace orvane::hw
{

// Read under compareLock so the slot label is never seen halfway through selectCompareSlot or
// readCompare changing it together with otherSlot.
Processor::Slot Processor::getCompareSlot() const
{
    const juce::ScopedLock lock (compareLock);
    return compareSlot;
}

// Returns a copy taken under the lock, so a caller can edit it (as copyAToB does with bypass)
// without touching the stored slot.
Snapshot Processor::getOtherSlot() const
{
    const juce::ScopedLock lock (compareLock);
    return otherSlot;
}

void Processor::selectCompareSlot (Slot slot)
{
    // Re-selecting the active slot returns early; without this, live and stored states would trade
    // places while the label stayed the same.
    if (slot == getCompareSlot())
        return;

    const auto live = undoHistory.capture();
    Snapshot target;
    {
        const juce::ScopedLock lock (compareLock);
        // On the first switch the stored slot is empty, so the target is the live state itself:
        // switching to B the first time starts B as a copy of A.
        target = otherSlot.isEmpty() ? live : otherSlot;
        otherSlot = live;
        compareSlot = slot;
    }

    // Bypass is not part of compare: it stays as it is.
    const auto bypassIndex = (size_t) bypassParameter->getParameterIndex();
    if (bypassIndex < target.values.size() && bypassIndex < live.values.size())
        target.values[bypassIndex] = live.values[bypassIndex];

    // Each slot keeps its own undo and redo stacks; they are exchanged before applying the target,
    // so the apply lands in the incoming slot's history.
    undoHistory.swapStacks (otherStacks);

    const UndoHistory::ScopedSuspend suspend (undoHistory);
    undoHistory.apply (target);
}

// In slot A the live state is A, so it overwrites the stored B. In slot B the stored snapshot is
// A, and it is applied live as one undoable step.
void Processor::copyAToB()
{
    const auto live = undoHistory.capture();

    if (getCompareSlot() == A)
    {
        Snapshot oldB;
        {
            const juce::ScopedLock lock (compareLock);
            oldB = otherSlot;
            otherSlot = live;
        }

        // The copy can be undone inside slot B.
        if (! oldB.isEmpty() && oldB != live)
        {
            // The old B becomes B's undo entry, capped at the live history's capacity by dropping
            // the oldest. For example, with capacity 3 and three entries, the push makes four and
            // the front one is erased.
            otherStacks.undo.push_back (oldB);
            if ((int) otherStacks.undo.size() > undoHistory.getCapacity())
                otherStacks.undo.erase (otherStacks.undo.begin());
            otherStacks.redo.clear();
            otherStacks.last = live;
        }
        return;
    }

    auto a = getOtherSlot();
    // An empty A or one equal to the live state changes nothing, so no checkpoint is recorded.
    if (a.isEmpty() || a == live)
        return;

    const auto bypassIndex = (size_t) bypassParameter->getParameterIndex();
    if (bypassIndex < a.values.size() && bypassIndex < live.values.size())
        a.values[bypassIndex] = live.values[bypassIndex];

    undoHistory.checkpoint();
    const UndoHistory::ScopedSuspend suspend (undoHistory);
    undoHistory.apply (a);
}

juce::ValueTree Processor::writeCompare() const
{
    juce::ValueTree compare ("COMPARE");
    const juce::ScopedLock lock (compareLock);
    compare.setProperty ("active", compareSlot == B ? "B" : "A", nullptr);

    if (! otherSlot.isEmpty())
    {
        juce::ValueTree other ("OTHER");
        other.setProperty ("preset", otherSlot.tag, nullptr);
        const auto& parameters = getParameters();
        // Values are paired with parameters by index; taking the smaller count keeps a short
        // snapshot or a short parameter list from reading past either end.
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

// Values are matched by parameter ID rather than position, and there is one per current parameter,
// defaulting when absent. A tree without OTHER leaves the stored slot empty, so the next switch
// clones the live state.
void Processor::readCompare (const juce::ValueTree& compare)
{
    Snapshot slot;
    const auto other = compare.getChildWithName ("OTHER");
    if (other.isValid())
    {
        slot.tag = other.getProperty ("preset").toString();
        for (auto* p : getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            float value = p->getDefaultValue();
            if (parameter != nullptr)
            {
                const auto stored = other.getChildWithProperty ("id", parameter->paramID);
                // A value that is not a finite number would reach the engine on the next switch: default it.
                if (stored.hasProperty ("v"))
                    if (const double v = stored.getProperty ("v").toString().getDoubleValue(); std::isfinite (v))
                        value = juce::jlimit (0.0f, 1.0f, (float) v);
            }
            slot.values.push_back (value);
        }
    }

    const juce::ScopedLock lock (compareLock);
    otherSlot = std::move (slot);
    // Any value other than "B", including a missing one, selects A.
    compareSlot = compare.getProperty ("active").toString() == "B" ? B : A;
}

} // namespace orvane::hw
