#pragma once

#include "client/hw/processor/HwUnitSpec.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

namespace zqtest
{

/** What the ports of a fake unit did, and a gate that holds one port at one block until released. */
struct FakePortLog
{
    static constexpr int maxPorts = 16;

    std::atomic<int> portsBuilt{0};
    std::array<std::atomic<int>, maxPorts> blocksDone{};    // finished process calls, per port in build order
    std::array<std::atomic<long long>, maxPorts> samples{}; // samples processed, per port

    // The port numbered pausePort waits at the start of its block pauseAtBlock until release is signalled
    // or its thread is asked to exit.
    std::atomic<int> pausePort{-1};
    std::atomic<int> pauseAtBlock{-1};
    juce::WaitableEvent reached{true};
    juce::WaitableEvent release{true};

    // Replaces the output (both channels) by a function of the port's running sample index when set.
    std::function<float (long long index)> marker;
};

/** A port that applies a plain gain: parameter 0 maps 0 … 1 to -20 … +20 dB. */
class FakePort final : public orvane::hw::Port
{
public:
    FakePort (FakePortLog& logToUse, int number)
        : log (logToUse)
        , index (number)
    {
    }

    void prepare (double, int) override {}
    void reconfigure (double, int) override {}
    void apply (const float* values) override { gain = std::pow (10.0f, (40.0f * values[0] - 20.0f) / 20.0f); }

    void process (float* left, float* right, int count) override
    {
        const int block = index < FakePortLog::maxPorts ? log.blocksDone[(size_t) index].load() : 0;
        if (log.pausePort.load() == index && log.pauseAtBlock.load() == block)
        {
            log.reached.signal();
            while (!log.release.wait (2))
                if (juce::Thread::currentThreadShouldExit())
                    break;
        }

        for (int i = 0; i < count; ++i)
        {
            if (log.marker)
                left[i] = right[i] = log.marker (position + i);
            else
            {
                left[i] *= gain;
                right[i] *= gain;
            }
        }
        position += count;

        if (index < FakePortLog::maxPorts)
        {
            log.samples[(size_t) index] += count;
            ++log.blocksDone[(size_t) index];
        }
    }

    void stop() override {}
    float gainReductionDb() const override { return 0.0f; }
    int latencySamples() const override { return 0; }
    void setReference (bool) override {}
    bool isReference() const override { return false; }

private:
    FakePortLog& log;
    const int index;
    float gain = 1.0f;
    long long position = 0;
};

/** A one-parameter unit ("gain") whose ports report to the log. The log must outlive the unit's ports. */
inline orvane::hw::UnitSpec makeFakeUnit (FakePortLog& log)
{
    orvane::hw::UnitSpec unit;
    unit.product.id = "Fake";
    orvane::hw::ParamSpec gain;
    gain.id = "gain";
    gain.name = "Gain";
    gain.minValue = -20.0f;
    gain.maxValue = 20.0f;
    gain.unit = "dB";
    unit.params = {gain};
    unit.makePort = [&log] { return std::make_unique<FakePort> (log, log.portsBuilt++); };
    return unit;
}

/** The normalised value of the fake unit's gain for a gain in dB. */
inline std::vector<float> fakeGain (float db)
{
    return {(db + 20.0f) / 40.0f};
}

} // namespace zqtest
