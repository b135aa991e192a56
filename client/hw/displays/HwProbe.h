#pragma once

#include "client/hw/processor/HwUnitSpec.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace orvane::hw
{

/** A background thread that measures something on a private port made by the unit's factory, with a one-slot
    request and result hand-over. Requests coalesce: only the newest is measured to the end, and a request that
    arrives during a measurement makes it give up at its next check.

    A derived probe supplies compute(); its destructor must call stopWorker() first, so that a running
    measurement ends while the derived object still exists. */
template <typename Result> class BasicProbeWorker : public juce::Thread
{
public:
    using ShouldAbort = std::function<bool()>;

    BasicProbeWorker (const juce::String& name, const UnitSpec& unitSpec)
        : juce::Thread (name)
        , spec (unitSpec)
    {
    }

    ~BasicProbeWorker() override { stopWorker(); }

    /** Message thread: asks for a measurement of these settings (normalised values in spec order). Replaces a
        request not yet taken and aborts a running measurement. Starts the thread on first use. */
    void request (std::vector<float> normalisedValues, double rate, bool isBypassed)
    {
        {
            const juce::ScopedLock sl (lock);
            requestValues = std::move (normalisedValues);
            requestRate = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
            requestBypassed = isBypassed;
            pending = true;
        }
        if (!isThreadRunning())
            startThread (juce::Thread::Priority::low);
        notify();
    }

    /** Message thread: moves a finished measurement out when one is ready; false otherwise. */
    bool take (Result& out)
    {
        const juce::ScopedLock sl (lock);
        if (!ready)
            return false;
        out = result;
        ready = false;
        return true;
    }

    /** A finished measurement waits to be taken. */
    bool hasResult() const
    {
        const juce::ScopedLock sl (lock);
        return ready;
    }

    /** A request waits to be taken by the worker. */
    bool hasPendingRequest() const
    {
        const juce::ScopedLock sl (lock);
        return pending;
    }

    /** Worker thread: the measurement. Returns early (any value) once shouldAbort answers true. */
    virtual Result compute (const std::vector<float>& values, double sampleRate, bool bypassed,
                            const ShouldAbort& shouldAbort) = 0;

    void run() override
    {
        const ShouldAbort shouldAbort = [this]
        {
            const juce::ScopedLock sl (lock);
            return threadShouldExit() || pending;
        };

        while (!threadShouldExit())
        {
            std::vector<float> takenValues;
            double takenRate = 0.0;
            bool takenBypassed = false;
            {
                const juce::ScopedLock sl (lock);
                if (!pending)
                {
                    const juce::ScopedUnlock unlocked (lock);
                    wait (500);
                    continue;
                }
                takenValues = requestValues;
                takenRate = requestRate;
                takenBypassed = requestBypassed;
                pending = false;
            }

            auto measured = compute (takenValues, takenRate, takenBypassed, shouldAbort);

            const juce::ScopedLock sl (lock);
            if (!pending && !threadShouldExit())
            {
                result = std::move (measured);
                ready = true;
            }
        }
    }

protected:
    /** Stops the thread without a time limit; the running measurement aborts at its next check. */
    void stopWorker() { stopThread (-1); }

    const UnitSpec& spec;

private:
    juce::CriticalSection lock;
    std::vector<float> requestValues;
    double requestRate = 48000.0;
    bool requestBypassed = false;
    bool pending = false;
    bool ready = false;
    Result result{};

    JUCE_DECLARE_NON_COPYABLE (BasicProbeWorker)
};

} // namespace orvane::hw
