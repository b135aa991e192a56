#include "client/hw/displays/HwTransferDisplay.h"
#include "client/hw/displays/HwTransferProbe.h"
#include "support/FakeUnit.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using orvane::hw::TransferProbe;
using zqtest::fakeGain;
using zqtest::FakePortLog;
using zqtest::makeFakeUnit;

namespace
{
const TransferProbe::ShouldAbort never = [] { return false; };

// Waits (without pumping anything) until the probe hands over a result, or gives up after ten seconds.
bool waitForResult (TransferProbe& probe, TransferProbe::Curve& out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (probe.take (out))
            return true;
        juce::Thread::sleep (1);
    }
    return false;
}

void expectGainCurve (const TransferProbe::Curve& curve, float gainDb)
{
    ASSERT_EQ (curve.size(), 21u);
    for (size_t i = 0; i < curve.size(); ++i)
    {
        EXPECT_NEAR (curve[i].first, -60.0f + 3.0f * (float) i, 0.02f) << i;
        EXPECT_NEAR (curve[i].second - curve[i].first, gainDb, 0.001f) << i;
    }
}

constexpr int blocksPerMeasurementAt48k = 21 * 66; // 16800 samples a level in 256-sample blocks
} // namespace

TEST (TransferProbe, BypassedGivesTheIdentityLineWithoutBuildingAPort)
{
    FakePortLog log;
    const auto unit = makeFakeUnit (log);
    TransferProbe probe (unit);
    EXPECT_EQ (probe.getThreadName(), "hw transfer probe");
    EXPECT_FALSE (probe.isThreadRunning()); // idle until the first request

    probe.request (fakeGain (6.0f), 48000.0, true);
    TransferProbe::Curve curve;
    ASSERT_TRUE (waitForResult (probe, curve));
    ASSERT_EQ (curve.size(), 21u);
    for (size_t i = 0; i < curve.size(); ++i)
    {
        EXPECT_EQ (curve[i].first, -60.0f + 3.0f * (float) i);
        EXPECT_EQ (curve[i].second, curve[i].first);
    }
    EXPECT_EQ (log.portsBuilt.load(), 0);
    EXPECT_FALSE (probe.take (curve)); // taken once
}

TEST (TransferProbe, LevelPlanTruncatesAndCountsWholeBlocksFromTheWindowStart)
{
    struct Case
    {
        double rate;
        int samplesPerLevel, windowStart, counted;
    };
    for (const auto& c : {Case{44100.0, 15434, 11024, 4426}, Case{48000.0, 16800, 12000, 5024},
                          Case{96000.0, 33600, 24000, 9792}, Case{2.0, 0, 0, 0}})
    {
        const auto plan = TransferProbe::plan (c.rate);
        EXPECT_EQ (plan.samplesPerLevel, c.samplesPerLevel) << c.rate;
        EXPECT_EQ (plan.windowStart, c.windowStart) << c.rate;
        EXPECT_EQ (plan.countedPerLevel, c.counted) << c.rate;
    }
}

TEST (TransferProbe, MeasuresTheBlocksThatReachIntoTheWindowAt44k1)
{
    // Output 1 up to the window start and silence after it: only the 16 samples 11008 … 11023 of the
    // straddling block carry level, so each point reads 16 / 4426 of full scale when the counting is right.
    FakePortLog log;
    log.marker = [] (long long index) { return index % 15434 < 11024 ? 1.0f : 0.0f; };
    const auto unit = makeFakeUnit (log);

    const auto curve = TransferProbe::measure (unit, fakeGain (0.0f), 44100.0, never);

    ASSERT_EQ (curve.size(), 21u);
    EXPECT_EQ (log.portsBuilt.load(), 1); // one port, carried from level to level
    EXPECT_EQ (log.samples[0].load(), 21LL * 15434);
    const float expected = (float) (10.0 * std::log10 (16.0 / 4426.0));
    for (size_t i = 0; i < curve.size(); ++i)
    {
        EXPECT_NEAR (curve[i].second, expected, 1e-3f) << i;
        EXPECT_NEAR (curve[i].first, -60.0f + 3.0f * (float) i, 0.02f) << i; // a steady tone at its RMS level
    }
}

TEST (TransferProbe, RefusesSettingsShorterThanTheUnitsParameters)
{
    FakePortLog log;
    const auto unit = makeFakeUnit (log);
    EXPECT_TRUE (TransferProbe::measure (unit, {}, 48000.0, never).empty());
    EXPECT_EQ (log.portsBuilt.load(), 0);
}

TEST (TransferProbe, ANewRequestAbortsTheRunningOneWithinABlockAndOnlyTheNewestArrives)
{
    FakePortLog log;
    const auto unit = makeFakeUnit (log);
    TransferProbe probe (unit);
    log.pausePort = 0;
    log.pauseAtBlock = 3;

    probe.request (fakeGain (6.0f), 48000.0, false);
    ASSERT_TRUE (log.reached.wait (10000));
    probe.request (fakeGain (-6.0f), 48000.0, false);
    log.release.signal();

    TransferProbe::Curve curve;
    ASSERT_TRUE (waitForResult (probe, curve));
    expectGainCurve (curve, -6.0f);
    EXPECT_EQ (log.blocksDone[0].load(), 4); // the block under way when the request came, and not one more
    EXPECT_EQ (log.portsBuilt.load(), 2);
    EXPECT_EQ (log.blocksDone[1].load(), blocksPerMeasurementAt48k);

    juce::Thread::sleep (20);
    EXPECT_FALSE (probe.hasResult()); // the aborted measurement never arrives
}

TEST (TransferProbe, AnOlderResultStaysTakeableUntilTheNewerOneReplacesIt)
{
    FakePortLog log;
    const auto unit = makeFakeUnit (log);
    TransferProbe probe (unit);

    probe.request (fakeGain (3.0f), 48000.0, false);
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (!probe.hasResult() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    ASSERT_TRUE (probe.hasResult());

    log.pausePort = 1;
    log.pauseAtBlock = 2;
    probe.request (fakeGain (-3.0f), 48000.0, false);
    ASSERT_TRUE (log.reached.wait (10000));

    TransferProbe::Curve older;
    ASSERT_TRUE (probe.take (older));
    expectGainCurve (older, 3.0f);
    log.release.signal();

    TransferProbe::Curve newer;
    ASSERT_TRUE (waitForResult (probe, newer));
    expectGainCurve (newer, -3.0f);
}

TEST (TransferProbe, DestroyingItMidMeasurementStopsTheThreadWithinABlock)
{
    FakePortLog log;
    const auto unit = makeFakeUnit (log);
    auto probe = std::make_unique<TransferProbe> (unit);
    log.pausePort = 0;
    log.pauseAtBlock = 5;

    probe->request (fakeGain (0.0f), 48000.0, false);
    ASSERT_TRUE (log.reached.wait (10000));

    // The paused block returns once the thread is told to exit; the measurement must stop right after it.
    probe.reset();

    EXPECT_EQ (log.blocksDone[0].load(), 6);
    EXPECT_EQ (log.portsBuilt.load(), 1);
}

TEST (TransferProbe, TheUnitAtItsDefaultsIsCloseToTheIdentity)
{
    const auto processor = zqtest::makeProcessor();
    const auto& unit = processor->getSpec();
    std::vector<float> defaults;
    for (const auto& p : unit.params)
        defaults.push_back (processor->parameter (p.id)->getValue());

    const auto curve = TransferProbe::measure (unit, defaults, 48000.0, never);

    ASSERT_EQ (curve.size(), 21u);
    const float gain = curve.front().second - curve.front().first;
    EXPECT_NEAR (gain, 0.0f, 0.5f);
    for (const auto& [in, out] : curve)
        if (in < -8.0f) // the top levels drive the output stage's saturation
            EXPECT_NEAR (out - in, gain, 0.1f) << in;
    EXPECT_FALSE (orvane::hw::TransferDisplay::measuredThreshold (curve).has_value());
}

TEST (TransferProbe, AnAbortedMeasurementReturnsNothing)
{
    FakePortLog log;
    const auto unit = makeFakeUnit (log);
    int checks = 0;
    const auto curve = TransferProbe::measure (unit, fakeGain (0.0f), 48000.0, [&checks] { return ++checks > 100; });
    EXPECT_TRUE (curve.empty());
    EXPECT_EQ (log.blocksDone[0].load(), 100); // checked before every block
}

TEST (TransferProbe, ASweepOfRequestsEndsWithTheLastSetting)
{
    FakePortLog log;
    const auto unit = makeFakeUnit (log);
    TransferProbe probe (unit);

    for (int i = 0; i < 12; ++i)
        probe.request (fakeGain ((float) i - 6.0f), 48000.0, false);

    // A measurement that finished before the next request came may still be handed over; the last
    // setting's curve must arrive, and nothing after it.
    const auto gainOf = [] (const TransferProbe::Curve& c) { return c.empty() ? -99.0f : c[0].second - c[0].first; };
    TransferProbe::Curve curve;
    do
        ASSERT_TRUE (waitForResult (probe, curve));
    while (std::abs (gainOf (curve) - 5.0f) > 1e-3f);
    expectGainCurve (curve, 5.0f);

    const int built = log.portsBuilt.load();
    EXPECT_LE (built, 12);
    EXPECT_EQ (log.blocksDone[(size_t) built - 1].load(), blocksPerMeasurementAt48k);
    juce::Thread::sleep (20);
    EXPECT_FALSE (probe.hasResult());
}
