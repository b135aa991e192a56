/*
 * Links MIDI control-change messages to host parameters and keeps those links in the parameter
 * tree's state. On the audio thread, processMidi either records the first controller heard while
 * armed, or looks the controller up in a 16×128 table and queues its normalised value in a
 * lock-free FIFO. The 60 Hz message-thread timer drains that queue. It sets stepped parameters at
 * once and glides continuous ones, and turns a heard controller into a mapping. Every edit of the
 * mappings happens under mappingsLock and rebuilds the table. saveToState then writes them under
 * the state lock. To restore from a host thread, call takeFromState first, then adopt.
 */
#include "client/hw/processor/HwMidiLearn.h"

#include "client/hw/processor/HwOutsideText.h"

#include <cmath>

namespace orvane::hw
{

MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& treeToUse, juce::CriticalSection& lock)
    : tree (treeToUse)
    , stateLock (lock)
{
    // Entries start null, so the audio thread finds no parameter for any controller until
    // rebuildTable stores one.
    for (auto& row : table)
        for (auto& entry : row)
            entry.store (nullptr, std::memory_order_relaxed);
    glides.reserve (64);
    stepping.reserve (64);
    startTimerHz (60);
}

MidiLearn::~MidiLearn()
{
    stopTimer();
}

void MidiLearn::processMidi (const juce::MidiBuffer& midi) noexcept
{
    if (midi.isEmpty())
        return;

    // Read once per block, so every event in the buffer is treated the same way even if the
    // message thread arms or cancels meanwhile.
    const bool listening = audioState.load (std::memory_order_acquire) == armed;

    // Raw bytes only: turning a long system-exclusive event into a MidiMessage would allocate.
    for (const auto event : midi)
    {
        // Only control-change messages pass, with status bytes 0xB0 to 0xBF and two data bytes.
        // Notes, pitch bend and system-exclusive events are skipped.
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0xb0)
            continue;

        // For example, status 0xB3 gives channel 4. The data bytes are masked to their 7 MIDI
        // bits.
        const int channel = (event.data[0] & 0x0f) + 1;
        const int cc = event.data[1] & 0x7f;
        const int value = event.data[2] & 0x7f;

        if (listening)
        {
            // Only the first controller after arming is kept. The release store, made after both
            // values, lets the timer read them once it sees the flag. Later events are ignored
            // until the timer clears it.
            if (!heardFlag.load (std::memory_order_acquire))
            {
                heardController.store (cc, std::memory_order_relaxed);
                heardChannel.store (channel, std::memory_order_relaxed);
                heardFlag.store (true, std::memory_order_release);
            }
            continue;
        }

        // For example, channel 4, CC 7, value 64 reads table[3][7] and queues 64 / 127 ≈ 0.504.
        if (auto* parameter = table[(size_t) (channel - 1)][(size_t) cc].load (std::memory_order_acquire))
        {
            // When the FIFO is full, the scope is empty and the value is dropped rather than
            // blocking or allocating.
            const auto scope = pendingFifo.write (1);
            scope.forEach ([&] (int index) { pending[(size_t) index] = {parameter, (float) value / 127.0f}; });
        }
    }
}

juce::RangedAudioParameter* MidiLearn::parameterFor (int channel, int cc) const noexcept
{
    // Out-of-range arguments give null instead of indexing past the table.
    if (channel < 1 || channel > 16 || cc < 0 || cc > 127)
        return nullptr;
    return table[(size_t) (channel - 1)][(size_t) cc].load (std::memory_order_acquire);
}

void MidiLearn::setState (State newState)
{
    // state is the message thread's copy. audioState mirrors it for processMidi, which reads only
    // the atomic.
    state = newState;
    audioState.store (newState, std::memory_order_release);
}

void MidiLearn::notify()
{
    // A host thread restoring its state tells the editor through the next tick on the message thread. Not through
    // a posted message: one posted just before the host destroys the processor on its own thread would be
    // delivered into the destructor, whereas stopping the timer takes the timer list's lock, so no new tick starts.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        changedElsewhere.store (true, std::memory_order_release);
        return;
    }
    if (onChange)
        onChange();
}

void MidiLearn::armFor (const juce::String& paramId)
{
    // An empty or unknown id leaves the learn state as it was.
    if (paramId.isEmpty() || tree.getParameter (paramId) == nullptr)
        return;

    armedId = paramId;
    heardFlag.store (false, std::memory_order_release);
    learnedCc = learnedChannel = -1;
    setState (armed);
    notify();
}

void MidiLearn::startLearn()
{
    // This arms without a target. A heard controller moves the state to heard and fills learnedCc
    // and learnedChannel, but the timer makes no mapping while armedId is empty.
    armedId.clear();
    heardFlag.store (false, std::memory_order_release);
    learnedCc = learnedChannel = -1;
    setState (armed);
    notify();
}

void MidiLearn::cancel()
{
    armedId.clear();
    heardFlag.store (false, std::memory_order_release);
    setState (idle);
    notify();
}

void MidiLearn::setLearnMode (bool shouldBeOn)
{
    if (shouldBeOn == learnMode)
        return;

    learnMode = shouldBeOn;
    // Turning learn mode off drops an armed, heard or learned state back to idle. Turning it on
    // changes only the flag.
    if (!learnMode && state != idle)
    {
        armedId.clear();
        heardFlag.store (false, std::memory_order_release);
        setState (idle);
    }
    notify();
}

void MidiLearn::clearAllMappings()
{
    {
        const juce::ScopedLock sl (mappingsLock);
        mappings.clear();
        rebuildTable();
    }
    // This is called after mappingsLock is released, because saveToState takes the state lock,
    // which must always be taken before the mappings' lock.
    saveToState();
    notify();
}

void MidiLearn::removeMapping (const juce::String& paramId)
{
    {
        const juce::ScopedLock sl (mappingsLock);
        const auto before = mappings.size();
        std::erase_if (mappings, [&] (const Mapping& m) { return m.paramId == paramId; });
        // If nothing matched, nothing is saved or announced.
        if (mappings.size() == before)
            return;
        rebuildTable();
    }
    saveToState();
    notify();
}

bool MidiLearn::getMappingFor (const juce::String& paramId, int& cc, int& channel) const
{
    const juce::ScopedLock sl (mappingsLock);
    for (const auto& m : mappings)
    {
        if (m.paramId == paramId)
        {
            cc = m.cc;
            channel = m.channel;
            return true;
        }
    }
    return false;
}

std::vector<MidiLearn::Mapping> MidiLearn::takeFromState (juce::ValueTree& state) const
{
    // Only whole numbers in range count: "abc" or "1.5" is no controller.
    auto wholeNumber = [] (const juce::var& stored, int lo, int hi)
    {
        const auto number = OutsideText::number (stored);
        // For example, "5" gives 5, while "1.5", "abc" or a cc of 200 give -1, and the child is
        // skipped.
        return number && *number >= lo && *number <= hi && *number == std::floor (*number) ? (int) *number : -1;
    };

    std::vector<Mapping> restored;
    const auto list = state.getChildWithName (mappingsType);
    if (!list.isValid())
        return restored;

    for (const auto& child : list)
    {
        const int cc = wholeNumber (child.getProperty ("cc"), 0, 127);
        const int channel = wholeNumber (child.getProperty ("ch"), 1, 16);
        const auto paramId = child.getProperty ("param").toString();
        // Mappings out of range or naming a parameter the tree lacks are dropped. Duplicates are
        // kept, and rebuildTable lets the later one win a controller.
        if (cc >= 0 && channel >= 1 && tree.getParameter (paramId) != nullptr)
            restored.push_back ({cc, channel, paramId});
    }

    // Last, where a save puts it, so that a restored state saves exactly as it did before.
    state.removeChild (list, nullptr);
    // The section is replaced by one holding only the kept mappings.
    state.appendChild (sectionOf (restored), nullptr);
    return restored;
}

void MidiLearn::adopt (std::vector<Mapping> restored)
{
    {
        const juce::ScopedLock sl (mappingsLock);
        mappings = std::move (restored);
        glides.clear();
        // Bumping the generation makes a stepGlides call already under way discard its stepped
        // copy instead of bringing glides back.
        ++glidesGeneration;
        rebuildTable();
    }
    notify();
}

void MidiLearn::timerCallback()
{
    applyPending();
    stepGlides();

    // The exchange clears the flag, so changes made on other threads are announced once, on this
    // thread.
    if (changedElsewhere.exchange (false, std::memory_order_acq_rel) && onChange)
        onChange();

    if (state == armed && heardFlag.load (std::memory_order_acquire))
    {
        learnedCc = heardController.load (std::memory_order_relaxed);
        learnedChannel = heardChannel.load (std::memory_order_relaxed);
        heardFlag.store (false, std::memory_order_release);
        setState (heard);
        notify();
        // With a target, learning ends in the same tick: the state goes from heard to learned, and
        // each change is notified.
        if (armedId.isNotEmpty())
            completeLearn (armedId);
    }
}

void MidiLearn::completeLearn (const juce::String& paramIdToLearn)
{
    if (state != heard || learnedCc < 0 || paramIdToLearn.isEmpty())
        return;

    const auto paramId = paramIdToLearn; // may be armedId, which is cleared below
    {
        const juce::ScopedLock sl (mappingsLock);
        // One controller drives one parameter and one parameter has one controller. So any mapping
        // on the learned controller and any earlier mapping of this parameter are removed.
        std::erase_if (mappings, [&] (const Mapping& m)
                       { return (m.cc == learnedCc && m.channel == learnedChannel) || m.paramId == paramId; });
        mappings.push_back ({learnedCc, learnedChannel, paramId});
        rebuildTable();
    }

    lastLearnedId = paramId;
    armedId.clear();

    saveToState();
    setState (learned);
    notify();
}

void MidiLearn::rebuildTable()
{
    for (auto& row : table)
        for (auto& entry : row)
            entry.store (nullptr, std::memory_order_release);

    // Mappings are applied in order, so when two share a controller the later one fills its entry.
    for (const auto& m : mappings)
        if (m.channel >= 1 && m.channel <= 16 && m.cc >= 0 && m.cc <= 127)
            if (auto* parameter = tree.getParameter (m.paramId))
                table[(size_t) (m.channel - 1)][(size_t) m.cc].store (parameter, std::memory_order_release);
}

juce::ValueTree MidiLearn::sectionOf (const std::vector<Mapping>& mappingsToWrite)
{
    juce::ValueTree list (mappingsType);
    for (const auto& m : mappingsToWrite)
    {
        juce::ValueTree map ("MAP");
        map.setProperty ("cc", m.cc, nullptr);
        map.setProperty ("ch", m.channel, nullptr);
        map.setProperty ("param", m.paramId, nullptr);
        list.appendChild (map, nullptr);
    }
    return list;
}

void MidiLearn::saveToState()
{
    // The mappings are read under the state lock: a host thread restoring meanwhile replaces them together with
    // the state, so the tree never keeps a mapping the table has dropped.
    const juce::ScopedLock sl (stateLock);
    const auto list = sectionOf (getMappings());
    // Every section of that name is removed, not just the first, so the state ends with exactly
    // one.
    for (auto old = tree.state.getChildWithName (mappingsType); old.isValid();
         old = tree.state.getChildWithName (mappingsType))
        tree.state.removeChild (old, nullptr);
    tree.state.appendChild (list, nullptr);
}

bool MidiLearn::jumps (const juce::RangedAudioParameter& parameter)
{
    // Parameters coarser than a controller's 128 values jump. For example, a range from 0 to 100
    // in steps of 1 has 100 steps and jumps, while 0 to 1000 in steps of 1 glides.
    if (parameter.isDiscrete() || parameter.isBoolean() || parameter.getNumSteps() < 128)
        return true;
    const auto& range = parameter.getNormalisableRange();
    return range.interval > 0.0f && (range.end - range.start) / range.interval < 128.0f;
}

void MidiLearn::applyPending()
{
    // Drains everything queued since the last tick.
    const auto scope = pendingFifo.read (pendingFifo.getNumReady());
    scope.forEach (
        [this] (int index)
        {
            const auto [parameter, value] = pending[(size_t) index];
            if (parameter == nullptr)
                return;

            bool jump = false;
            {
                const juce::ScopedLock sl (mappingsLock);
                auto glide =
                    std::find_if (glides.begin(), glides.end(),
                                  [parameter = parameter] (const Glide& g) { return g.parameter == parameter; });
                // A jumping parameter ends any glide on it. A continuous one retargets its
                // existing glide, so each parameter has at most one.
                if (jumps (*parameter))
                {
                    if (glide != glides.end())
                        glides.erase (glide);
                    jump = true;
                }
                else if (glide != glides.end())
                    glide->target = value;
                else
                    glides.push_back ({parameter, value});
            }

            // Parameters are set outside the lock: their listeners may be waiting on other locks.
            if (jump && parameter->getValue() != value)
                parameter->setValueNotifyingHost (value);
        });
}

void MidiLearn::stepGlides()
{
    int generation;
    {
        const juce::ScopedLock sl (mappingsLock);
        // Stepped on a copy so that no parameter is set while mappingsLock is held.
        stepping = glides;
        generation = glidesGeneration;
    }

    size_t kept = 0;
    for (size_t i = 0; i < stepping.size(); ++i)
    {
        auto glide = stepping[i];
        const float current = glide.parameter->getValue();
        // Each tick closes 48.7% of the remaining gap. From 0 towards 1, the values are 0.487,
        // 0.737, 0.865 and so on. The remaining 0.513^n falls below 0.0001 after 14 ticks, about
        // 0.23 s at 60 Hz.
        float next = current + (glide.target - current) * glideCoefficient;
        if (std::abs (glide.target - next) < 0.0001f)
            next = glide.target;

        float lastSet = next;
        if (next != current)
        {
            glide.parameter->setValueNotifyingHost (next);
            // A parameter that rounds to steps may not move at all: go straight to the target then.
            if (glide.parameter->getValue() == current)
            {
                glide.parameter->setValueNotifyingHost (glide.target);
                lastSet = glide.target;
            }
        }

        // Finished glides are dropped, and the rest are compacted to the front in place.
        if (lastSet != glide.target)
            stepping[kept++] = glide;
    }
    stepping.resize (kept);

    // A host thread that restored the mappings meanwhile has ended every glide.
    const juce::ScopedLock sl (mappingsLock);
    // If adopt ran on another thread since the copy, the copy is discarded and glides stay empty.
    if (generation == glidesGeneration)
        std::swap (glides, stepping);
}

std::vector<MidiLearn::Mapping> MidiLearn::getMappings() const
{
    const juce::ScopedLock sl (mappingsLock);
    // A copy is returned, so callers can read it without holding the lock.
    return mappings;
}

std::vector<MidiLearn::Glide> MidiLearn::getGlides() const
{
    const juce::ScopedLock sl (mappingsLock);
    return glides;
}

} // namespace orvane::hw
