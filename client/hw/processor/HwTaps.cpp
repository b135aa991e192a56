/*
 * The audio thread measures each block and pushes meter frames and mid and side samples into
 * single-producer single-consumer FIFOs, and the message thread drains them once per editor tick,
 * folding the samples into fixed-length rolling histories that it hands out as a UiFeed. The
 * wantSamples flag is set by assemble and read on the audio thread, so the sample streams fill
 * only while a display asks for them. Frames travel only when keepFrame is true, and clear only
 * marks what has been written so far, leaving the reader to drop it at its next drain.
 */
#include "client/hw/processor/HwTaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace orvane::hw
{

// Both channels add to one count: two channels of three samples at 0.5 all fall into the scalar
// tail, giving a sum of 1.5 over 6 samples and a mean square of 0.25.
void measureBlock (const float* left, const float* right, int count, float& peak, float& meanSquare) noexcept
{
    // Four lanes at a time in vector registers: the maximum and the double sums never wait on the previous sample.
    using Float4 = float __attribute__ ((vector_size (16)));
    using Double2 = double __attribute__ ((vector_size (16)));

    Float4 largest4{};
    Double2 sumLow{}, sumHigh{};
    float largest = 0.0f;
    double sum = 0.0;
    int counted = 0;
    for (const float* channel : {left, right})
    {
        if (channel == nullptr || count <= 0)
            continue;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            Float4 x;
            std::memcpy (&x, channel + i, sizeof (x));
            // Lane-wise select: negative lanes take their negation, so each lane holds its
            // absolute value.
            const Float4 magnitude = x < 0.0f ? -x : x;
            largest4 = magnitude > largest4 ? magnitude : largest4;
            // Two lanes are widened to double before squaring, so the squares are summed in double
            // precision.
            const auto low = __builtin_convertvector(__builtin_shufflevector (x, x, 0, 1), Double2);
            const auto high = __builtin_convertvector(__builtin_shufflevector (x, x, 2, 3), Double2);
            sumLow += low * low;
            sumHigh += high * high;
        }
        // The last one to three samples that do not fill a vector.
        for (; i < count; ++i)
        {
            largest = std::max (largest, std::abs (channel[i]));
            sum += (double) channel[i] * (double) channel[i];
        }
        counted += count;
    }
    for (int lane = 0; lane < 4; ++lane)
        largest = std::max (largest, largest4[lane]);
    const Double2 sums = sumLow + sumHigh;
    peak = largest;
    // With both channels null or a non-positive count, counted stays zero and the mean square is 0
    // rather than a division by zero.
    meanSquare = counted > 0 ? (float) ((sums[0] + sums[1] + sum) / counted) : 0.0f;
}

Taps::Taps()
    : frameBuffer ((size_t) frameCapacity)
{
}

void Taps::tapInput (const float* left, const float* right, int count) noexcept
{
    if (wantSamples.load (std::memory_order_relaxed))
        inputStream.pushMid (left, right, count);
}

void Taps::tapOutput (const float* left, const float* right, int count, MeterFrame& frame, bool keepFrame) noexcept
{
    if (keepFrame)
        measureBlock (left, right, count, frame.outPeak, frame.outMeanSquare);
    frame.samples = count;

    if (wantSamples.load (std::memory_order_relaxed))
    {
        outputStream.pushMid (left, right, count);
        sideStream.pushSide (left, right, count);
    }

    lastGrDb.store (frame.grDb, std::memory_order_relaxed);

    if (keepFrame)
    {
        const auto scope = frameFifo.write (1);
        // A one-item write lands in whichever of the two blocks is non-empty.
        frameBuffer[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = frame;
        frameClearing.wrote (1);
    }
}

void Taps::drainFrames (std::vector<MeterFrame>& frames)
{
    // Frames written before the writer's clear mark are discarded first, and the rest are read and
    // counted, so the reader's total stays in step with the writer's.
    if (const int drop = frameClearing.dropBeforeReading (frameFifo.getNumReady()); drop > 0)
        frameFifo.finishedRead (drop);
    const auto scope = frameFifo.read (frameFifo.getNumReady());
    frameClearing.read (scope.blockSize1 + scope.blockSize2);
    frames.insert (frames.end(), frameBuffer.begin() + scope.startIndex1,
                   frameBuffer.begin() + scope.startIndex1 + scope.blockSize1);
    frames.insert (frames.end(), frameBuffer.begin() + scope.startIndex2,
                   frameBuffer.begin() + scope.startIndex2 + scope.blockSize2);
}

void Taps::clear() noexcept
{
    frameClearing.mark();
    inputStream.clear();
    outputStream.clear();
    sideStream.clear();
}

FeedAssembler::FeedAssembler()
{
    frames.reserve ((size_t) Taps::frameCapacity);
    for (auto* list : {&inputList, &outputList, &sideList})
        list->reserve ((size_t) Taps::streamCapacity);
    for (auto& history : histories)
        history.assign ((size_t) historyLength, 0.0f);
}

UiFeed FeedAssembler::assemble (Taps& taps, double sampleRate, bool wantSamples, double nowSeconds)
{
    const auto gap = nowSeconds - lastTickSeconds;
    // The first tick, a negative gap, a gap above 0.25 s or NaN falls back to 1/30 s; a gap of 0.5
    // s thus gives about 0.033.
    const float dt = lastTickSeconds < 0.0 || !(gap >= 0.0 && gap <= longestTickSeconds) ? nominalTickSeconds
                                                                                         : (float) gap;
    lastTickSeconds = nowSeconds;

    taps.wantSamples.store (wantSamples, std::memory_order_relaxed);

    frames.clear();
    taps.drainFrames (frames);

    inputList.clear();
    outputList.clear();
    sideList.clear();
    taps.inputStream.drainInto (inputList);
    taps.outputStream.drainInto (outputList);
    taps.sideStream.drainInto (sideList);

    // Silence pads the side list to the output list's length so the three lists line up.
    if (sideList.size() < outputList.size())
        sideList.resize (outputList.size(), 0.0f);

    const int n = (int) std::min (inputList.size(), outputList.size());
    if (n > 0)
    {
        const std::array<std::vector<float>*, 3> lists{&inputList, &outputList, &sideList};
        // Every list is cut or padded to n, and the newest m samples shift into the history's
        // tail; with n of 100, the history moves left by 100 and its last 100 slots take the new
        // samples.
        const int m = std::min (n, historyLength);
        for (size_t k = 0; k < lists.size(); ++k)
        {
            auto& list = *lists[k];
            list.resize ((size_t) n, 0.0f);
            auto& history = histories[k];
            std::move (history.begin() + m, history.end(), history.begin());
            std::copy (list.end() - m, list.end(), history.end() - m);
        }
    }

    UiFeed feed;
    feed.frames = frames.data();
    feed.frameCount = (int) frames.size();
    // A non-positive rate falls back to 44100.
    feed.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    feed.dt = dt;
    feed.inputHistory = histories[0].data();
    feed.outputHistory = histories[1].data();
    feed.sideHistory = histories[2].data();
    feed.historyLength = historyLength;
    feed.newSamples = std::max (n, 0);
    return feed;
}

} // namespace orvane::hw
