// The open editor against every other thread of a session at once: audio with MIDI, a host saving and restoring
// state from its own thread, the display unit's transfer probe measuring the settings they make, and the
// message thread's timers (the editor's tick, MIDI learn's glide, the latency watch). The thread-sanitizer build
// runs this too (scripts/sanitize.sh thread).
#include "client/hw/HwDisplayUnit.h"
#include "client/hw/HwEditor.h"
#include "client/hw/HwProcessor.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

TEST (EditorThreads, AShowingEditorWithAudioHostStateAndTheProbeAllAtOnce)
{
    auto p = zqtest::makeProcessor();
    p->prepareToPlay (48000.0, 256);
    p->getMidiLearn().armFor ("mix");

    std::unique_ptr<juce::AudioProcessorEditor> created (p->createEditor());
    auto* editor = dynamic_cast<orvane::hw::Editor*> (created.get());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true); // a showing editor ticks on its own timer

    juce::MemoryBlock blob;
    p->getStateInformation (blob);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, unusable{0};

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (juce::int64 position = 0; !stop.load(); position += 256)
            {
                zqtest::fillSine (buffer, 220.0, 0.8f, position);
                midi.clear();
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (int) (position / 256) % 128), 0);
                p->processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    unusable += std::isfinite (buffer.getMagnitude (ch, 0, 256)) ? 0 : 1;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    std::thread host (
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                juce::MemoryBlock saved;
                p->getStateInformation (saved);
                if (i % 5 == 0)
                    p->setStateInformation (blob.getData(), (int) blob.getSize());
                p->parameter ("quality")->setValueNotifyingHost ((float) (i % 2));
                juce::Thread::sleep (3);
            }
        });

    // The user turns the threshold: each new setting is a new curve for the probe, and an undo step.
    auto& unit = editor->getDisplayUnit();
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    for (int step = 0; juce::Time::getMillisecondCounter() < until || blocks.load() < 200; ++step)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (15);
        zqtest::turn (*p, "threshold", (float) (step % 20) / 20.0f);
        if (step % 7 == 6)
            p->getUndoHistory().undo();
    }
    stop = true;
    audio.join();
    host.join();

    EXPECT_EQ (unusable.load(), 0);

    // Once the settings hold still, the probe's curve for them reaches the transfer pane through the tick.
    const auto settled = juce::Time::getMillisecondCounter() + 5000;
    while (juce::Time::getMillisecondCounter() < settled &&
           (unit.getTransferDisplay() == nullptr || unit.getTransferDisplay()->curve.empty()))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_NE (unit.getTransferDisplay(), nullptr);
    EXPECT_FALSE (unit.getTransferDisplay()->curve.empty());

    created.reset();
    p->releaseResources();
}
