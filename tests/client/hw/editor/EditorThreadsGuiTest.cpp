// The open editor against every other thread of a session at once: audio with MIDI, a host saving and restoring
// state from its own thread, the display unit's transfer probe measuring the settings they make, and the
// message thread's timers (the editor's tick, MIDI learn's glide, the latency watch). The thread-sanitizer build
// runs this too (scripts/sanitize.sh thread).
#include "client/hw/displays/HwDisplayUnit.h"
#include "client/hw/editor/HwEditor.h"
#include "client/hw/processor/HwProcessor.h"
#include "client/hw/displays/HwTransferProbe.h"
#include "support/HostThreads.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

TEST (EditorThreads, AShowingEditorWithAudioHostStateAndTheProbeAllAtOnce)
{
    auto p = zqtest::makeProcessor();
    p->setRateAndBufferSizeDetails (48000.0, 256); // as a host does before it prepares
    p->prepareToPlay (48000.0, 256);
    p->getMidiLearn().armFor ("mix");

    std::unique_ptr<juce::AudioProcessorEditor> created (p->createEditor());
    auto* editor = dynamic_cast<orvane::hw::Editor*> (created.get());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true); // a showing editor ticks on its own timer

    juce::MemoryBlock blob;
    p->getStateInformation (blob);

    zqtest::HostThreads threads (*p, blob);

    // The user turns the threshold: each new setting is a new curve for the probe, and an undo step.
    auto& unit = editor->getDisplayUnit();
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    for (int step = 0; juce::Time::getMillisecondCounter() < until || threads.blocks() < 200; ++step)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (15);
        zqtest::turn (*p, "threshold", (float) (step % 20) / 20.0f);
        if (step % 7 == 6)
            p->getUndoHistory().undo();
    }
    threads.stop();
    EXPECT_EQ (threads.unusable(), 0);

    // Once the settings hold still (MIDI learn's glide may still be moving the mix), the probe's curve for exactly
    // those settings reaches the transfer pane through the tick.
    zqtest::set (*p, "threshold", -24.0f);
    zqtest::set (*p, "compression", 4.0f);
    auto* pane = unit.getTransferDisplay();
    ASSERT_NE (pane, nullptr);
    std::vector<float> values;
    orvane::hw::TransferProbe::Curve expected;
    const auto settled = juce::Time::getMillisecondCounter() + 20000;
    while (juce::Time::getMillisecondCounter() < settled && (expected.empty() || pane->curve != expected))
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        std::vector<float> now;
        for (const auto& param : p->getSpec().params)
            now.push_back (p->parameter (param.id)->getValue());
        if (now != values)
        {
            values = now;
            expected = orvane::hw::TransferProbe::measure (p->getSpec(), values, 48000.0, [] { return false; });
        }
    }
    ASSERT_FALSE (expected.empty());
    EXPECT_EQ (pane->curve, expected);

    created.reset();
    p->releaseResources();
}
