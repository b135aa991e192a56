#pragma once

#include "support/ProcessorFixture.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace zqtest
{

/** The threads a host runs against a processor while a test works the message thread: an audio thread playing a
    sine with controller 7 on channel 1 stepping through its range in every block, and host threads that save
    the state, restore the given blob every fourth round and switch the quality (which changes the latency).
    All stop when stop() is called or this is destroyed. */
class HostThreads
{
public:
    HostThreads (orvane::hw::Processor& processor, const juce::MemoryBlock& blobToRestore, int hostThreads = 1)
        : p (processor)
        , blob (blobToRestore)
    {
        audio = std::thread ([this] { playAudio(); });
        for (int i = 0; i < hostThreads; ++i)
            hosts.emplace_back ([this, i] { callHost (i); });
    }

    ~HostThreads() { stop(); }

    void stop()
    {
        stopping = true;
        if (audio.joinable())
            audio.join();
        for (auto& host : hosts)
            if (host.joinable())
                host.join();
    }

    int blocks() const { return blockCount.load(); }
    int saves() const { return saveCount.load(); }
    /** Channels of blocks whose output was not finite. */
    int unusable() const { return unusableCount.load(); }

private:
    void playAudio()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (juce::int64 position = 0; !stopping.load(); position += 256)
        {
            fillSine (buffer, 220.0, 0.8f, position);
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (int) (position / 256) % 128), 0);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                unusableCount += std::isfinite (buffer.getMagnitude (ch, 0, 256)) ? 0 : 1;
            ++blockCount;
        }
    }

    void callHost (int which)
    {
        for (int i = which; !stopping.load(); ++i)
        {
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            ++saveCount;
            if (i % 4 == 0)
                p.setStateInformation (blob.getData(), (int) blob.getSize());
            p.parameter ("quality")->setValueNotifyingHost ((float) (i % 2));
            juce::Thread::sleep (2);
        }
    }

    orvane::hw::Processor& p;
    const juce::MemoryBlock blob;
    std::atomic<bool> stopping{false};
    std::atomic<int> blockCount{0}, unusableCount{0}, saveCount{0};
    std::thread audio;
    std::vector<std::thread> hosts;
};

} // namespace zqtest
