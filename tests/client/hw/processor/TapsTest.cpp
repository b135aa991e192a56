/*
 * Exercises the tap stage and its feed assembler: Taps takes audio blocks and meter frames from
 * the audio side into bounded queues, and FeedAssembler drains them into fixed-length histories.
 * The tests pin down what happens when the queues overflow and how the output is split into mid
 * and side. They also check how far the histories roll when the input and output sides disagree,
 * and how the time step between ticks is measured.
 */
#include "client/hw/processor/HwTaps.h"

#include <gtest/gtest.h>

using orvane::hw::FeedAssembler;
using orvane::hw::MeterFrame;
using orvane::hw::Taps;

TEST (Taps, FullFifosDropInsteadOfBlocking)
{
    Taps taps;
    taps.wantSamples = true;
    std::vector<float> block (1000, 0.25f);
    // 1100 blocks of 1000 samples offer 1.1 million samples per stream and 1100 frames, far beyond
    // what the queues hold, so every later push has to be dropped rather than wait.
    for (int i = 0; i < 1100; ++i)
    {
        MeterFrame frame;
        frame.grDb = -(float) i;
        taps.tapInput (block.data(), nullptr, 1000);
        taps.tapOutput (block.data(), nullptr, 1000, frame);
    }
    // lastGrDb is overwritten on every output call, so it ends at the 1100th frame's -1099 even
    // though that frame never reached the queue.
    EXPECT_EQ (taps.lastGrDb.load(), -1099.0f);
    EXPECT_EQ (taps.inputStream.getNumReady(), 32767);
    EXPECT_EQ (taps.outputStream.getNumReady(), 32767);

    std::vector<MeterFrame> frames;
    taps.drainFrames (frames);
    // 1023 of the 1100 frames fit, and the ones kept run in order from block 0 to block 1022.
    ASSERT_EQ (frames.size(), 1023u);
    EXPECT_EQ (frames.front().grDb, 0.0f);
    EXPECT_EQ (frames.back().grDb, -1022.0f); // the newest frames were the ones dropped
    EXPECT_EQ (frames.back().samples, 1000);
}

TEST (Taps, MonoSendsSilenceToTheSideStream)
{
    Taps taps;
    taps.wantSamples = true;
    const float left[] = {0.5f, -0.5f}, right[] = {0.1f, 0.3f};
    MeterFrame frame;
    // The first call is mono (right is null) and the second is stereo; each appends two samples to
    // both the mid and side streams.
    taps.tapOutput (left, nullptr, 2, frame);
    taps.tapOutput (left, right, 2, frame);

    std::vector<float> mid, side;
    taps.outputStream.drainInto (mid);
    taps.sideStream.drainInto (side);
    // Mid is (L+R)/2 and side is (L-R)/2: 0.5 and 0.1 give 0.3 and 0.2, and -0.5 and 0.3 give -0.1
    // and -0.4. A mono block sends its left samples to mid and zeros to side.
    const float expectedMid[] = {0.5f, -0.5f, 0.3f, -0.1f}, expectedSide[] = {0.0f, 0.0f, 0.2f, -0.4f};
    ASSERT_EQ (mid.size(), 4u);
    ASSERT_EQ (side.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (mid[i], expectedMid[i]);
        EXPECT_FLOAT_EQ (side[i], expectedSide[i]);
    }
    EXPECT_FLOAT_EQ (frame.outPeak, 0.5f);
    // The frame is reused for both calls, and the expected mean square averages only the four
    // squared left and right samples of the stereo call.
    EXPECT_FLOAT_EQ (frame.outMeanSquare, (0.25f + 0.25f + 0.01f + 0.09f) / 4.0f);
}

TEST (FeedAssembler, RollsTheHistoriesByWhatArrivedOnBothSides)
{
    Taps taps;
    FeedAssembler assembler;

    // Samples not wanted: the streams stay empty and the histories keep their contents.
    std::vector<float> ramp (100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;
    MeterFrame frame;
    taps.tapInput (ramp.data(), nullptr, 100);
    taps.tapOutput (ramp.data(), nullptr, 100, frame);
    // The arguments are the taps, the sample rate, whether samples are wanted next, and the
    // current time. A rate of zero is reported as 44100, and this first tick uses the nominal 1/30
    // s step.
    auto feed = assembler.assemble (taps, 0.0, true, 10.0);
    EXPECT_EQ (feed.newSamples, 0);
    EXPECT_EQ (feed.frameCount, 1);
    EXPECT_EQ (feed.sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (feed.dt, 1.0f / 30.0f);
    EXPECT_EQ (feed.historyLength, 8192);

    // Now wanted: 100 input samples, but only 60 output samples.
    taps.tapInput (ramp.data(), nullptr, 100);
    taps.tapOutput (ramp.data(), nullptr, 60, frame);
    feed = assembler.assemble (taps, 48000.0, true, 10.05);
    EXPECT_NEAR (feed.dt, 0.05f, 1e-6);
    // The histories roll by what arrived on both sides, here 60, so ramp values 0 to 59 fill slots
    // 8132 to 8191.
    EXPECT_EQ (feed.newSamples, 60);
    EXPECT_EQ (feed.inputHistory[8191], 59.0f);
    EXPECT_EQ (feed.outputHistory[8191], 59.0f);
    EXPECT_EQ (feed.inputHistory[8192 - 60], 0.0f);
    // The output was mono, so the side history's newest slot is zero.
    EXPECT_EQ (feed.sideHistory[8191], 0.0f);

    // Output without input: nothing moves.
    taps.tapOutput (ramp.data(), nullptr, 50, frame);
    feed = assembler.assemble (taps, 48000.0, true, 10.1);
    EXPECT_EQ (feed.newSamples, 0);
    EXPECT_EQ (feed.outputHistory[8191], 59.0f);

    // More than a history's worth: the history is the newest 8192 samples.
    std::vector<float> many (20000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = (float) i;
    taps.tapInput (many.data(), many.data(), 20000);
    taps.tapOutput (many.data(), many.data(), 20000, frame);
    feed = assembler.assemble (taps, 48000.0, false, 10.2);
    EXPECT_EQ (feed.newSamples, 20000);
    // Of 20000 samples only the last 8192 remain, so slot 0 holds 20000 - 8192 = 11808 and slot
    // 8191 holds 19999.
    EXPECT_EQ (feed.inputHistory[0], 20000.0f - 8192.0f);
    EXPECT_EQ (feed.inputHistory[8191], 19999.0f);
    // Passing false for samples clears wantSamples on the taps.
    EXPECT_FALSE (taps.wantSamples.load());
}

TEST (FeedAssembler, TimeStepIsTheGapBetweenTicksButNeverAHiddenSpell)
{
    Taps taps;
    FeedAssembler assembler;
    const auto nominal = FeedAssembler::nominalTickSeconds;

    struct Tick
    {
        double now;
        bool restartFirst;
        float dt;
    };
    // now is in seconds and dt is the expected step in seconds.
    const Tick ticks[] = {
        {5.0, false, nominal},     // the first tick has no gap to measure
        {5.04, false, 0.04f},      // an ordinary gap
        {5.24, false, 0.2f},       // a slow tick still counts
        {605.0, false, nominal},   // ten minutes hidden without a restart
        {605.05, false, 0.05f},
        {900.0, true, nominal},    // shown again: the ticks restarted
        {899.0, false, nominal},   // a clock that went back
    };
    for (const auto& tick : ticks)
    {
        if (tick.restartFirst)
            assembler.restart();
        // Each tick passes false for samples, so only the time step is under test. dt falls back
        // to the nominal step on the first tick, after a gap far longer than a tick, after
        // restart, and when now goes backwards.
        EXPECT_NEAR (assembler.assemble (taps, 48000.0, false, tick.now).dt, tick.dt, 1.0e-5f) << "at " << tick.now;
    }
}
