#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace orvane::hw
{

/** Meter values of one processed block. */
struct MeterFrame
{
    float inPeak = 0.0f;
    float outPeak = 0.0f;
    float inMeanSquare = 0.0f;
    float outMeanSquare = 0.0f;
    float grDb = 0.0f;
    float thresholdDb = 0.0f;
    int samples = 0;
    bool bypassed = false;
    bool keyExternal = false; // the detector listens to the external key
    bool keyPresent = false;  // a key arrives (the side-chain input is on and connected)
    float keyPeak = 0.0f;     // the key's level, measured while it is chosen
    float keyMeanSquare = 0.0f;
};

/** The level the detector hears: the key's while the external key is chosen (silence when none arrives). */
inline float detectorPeak (const MeterFrame& frame) noexcept
{
    return frame.keyExternal ? frame.keyPeak : frame.inPeak;
}

inline float detectorMeanSquare (const MeterFrame& frame) noexcept
{
    return frame.keyExternal ? frame.keyMeanSquare : frame.inMeanSquare;
}

/** Peak and mean square of one or two channels; the squares are summed in double. */
void measureBlock (const float* left, const float* right, int count, float& peak, float& meanSquare) noexcept;

/** Lets the writing side of a FIFO empty it without touching the reader's position, which only the reader may
    move: the writer marks how much it has written so far, and the reader drops everything before the mark at
    its next read. So a host may prepare again on its own thread while the editor drains. */
class WriterClear
{
public:
    /** Writing side: count what went in. */
    void wrote (int count) noexcept { written.fetch_add ((juce::uint64) count, std::memory_order_relaxed); }

    /** Writing side: everything written so far is to be dropped. */
    void mark() noexcept { discardBelow.store (written.load (std::memory_order_relaxed), std::memory_order_release); }

    /** Reading side: how many of the ready items fall before the mark (they are then counted as read). */
    int dropBeforeReading (int ready) noexcept
    {
        const auto below = discardBelow.load (std::memory_order_acquire);
        const int drop = below > readTotal ? (int) std::min<juce::uint64> (below - readTotal, (juce::uint64) ready) : 0;
        readTotal += (juce::uint64) drop;
        return drop;
    }

    /** Reading side: count what was read. */
    void read (int count) noexcept { readTotal += (juce::uint64) count; }

private:
    std::atomic<juce::uint64> written{0}, discardBelow{0};
    juce::uint64 readTotal = 0; // reading side only
};

/** A single-producer single-consumer FIFO of samples. A full FIFO drops what does not fit. */
template <int Capacity> class SampleStream
{
public:
    SampleStream()
        : buffer ((size_t) Capacity, 0.0f)
    {
    }

    /** Writes (left + right) / 2, or left alone without a right channel. */
    void pushMid (const float* left, const float* right, int count) noexcept
    {
        write (count, [left, right] (int i) { return right != nullptr ? (left[i] + right[i]) * 0.5f : left[i]; });
    }

    /** Writes (left - right) / 2, or silence without a right channel. */
    void pushSide (const float* left, const float* right, int count) noexcept
    {
        write (count, [left, right] (int i) { return right != nullptr ? (left[i] - right[i]) * 0.5f : 0.0f; });
    }

    /** Appends everything ready to the list (message thread). */
    void drainInto (std::vector<float>& list)
    {
        if (const int drop = clearing.dropBeforeReading (fifo.getNumReady()); drop > 0)
            fifo.finishedRead (drop);
        const auto scope = fifo.read (fifo.getNumReady());
        clearing.read (scope.blockSize1 + scope.blockSize2);
        list.insert (list.end(), buffer.data() + scope.startIndex1,
                     buffer.data() + scope.startIndex1 + scope.blockSize1);
        list.insert (list.end(), buffer.data() + scope.startIndex2,
                     buffer.data() + scope.startIndex2 + scope.blockSize2);
    }

    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** Writing side: empties the FIFO as the reader sees it from its next read on. */
    void clear() noexcept { clearing.mark(); }

private:
    template <typename Sample> void write (int count, Sample&& sample) noexcept
    {
        if (count <= 0)
            return;
        const auto scope = fifo.write (juce::jmin (count, fifo.getFreeSpace()));
        for (int i = 0; i < scope.blockSize1; ++i)
            buffer[(size_t) (scope.startIndex1 + i)] = sample (i);
        for (int i = 0; i < scope.blockSize2; ++i)
            buffer[(size_t) (scope.startIndex2 + i)] = sample (scope.blockSize1 + i);
        clearing.wrote (scope.blockSize1 + scope.blockSize2);
    }

    juce::AbstractFifo fifo{Capacity};
    WriterClear clearing;
    std::vector<float> buffer;
};

/** The one-way hand-over from the audio thread to the editor: meter frames and sample streams. */
class Taps
{
public:
    static constexpr int frameCapacity = 1024;
    static constexpr int streamCapacity = 32768;

    Taps();

    /** Audio thread: output metering, output streams and the frame hand-over. With keepFrame false (no room for
        the frame, decided before the block's input was metered) the frame is neither metered nor handed over. */
    void tapOutput (const float* left, const float* right, int count, MeterFrame& frame, bool keepFrame) noexcept;
    void tapOutput (const float* left, const float* right, int count, MeterFrame& frame) noexcept
    {
        tapOutput (left, right, count, frame, hasRoomForFrame());
    }

    /** Audio thread: whether a frame handed over now would be kept. Room only grows until the audio thread
        writes, so an answer taken at the start of a block holds to its end. */
    bool hasRoomForFrame() const noexcept { return frameFifo.getFreeSpace() >= 1; }

    /** Audio thread: the input stream, when samples are wanted. */
    void tapInput (const float* left, const float* right, int count) noexcept;

    /** Message thread: takes every ready frame. */
    void drainFrames (std::vector<MeterFrame>& frames);

    /** Writing side (the audio thread, or a prepare while it is idle): empties every FIFO as the reader sees
        them from its next drain on, without touching the reader's positions. */
    void clear() noexcept;

    juce::AbstractFifo frameFifo{frameCapacity};
    WriterClear frameClearing;
    std::vector<MeterFrame> frameBuffer;
    SampleStream<streamCapacity> inputStream;
    SampleStream<streamCapacity> outputStream;
    SampleStream<streamCapacity> sideStream;
    std::atomic<bool> wantSamples{false};
    std::atomic<float> lastGrDb{0.0f};
};

/** The snapshot handed to the face and the displays on each editor tick. */
struct UiFeed
{
    const MeterFrame* frames = nullptr;
    int frameCount = 0;
    double sampleRate = 44100.0;
    float dt = 1.0f / 30.0f;
    const float* inputHistory = nullptr;
    const float* outputHistory = nullptr;
    const float* sideHistory = nullptr;
    int historyLength = 0;
    int newSamples = 0;
};

/** Message-thread half of the taps: drains the FIFOs each tick and keeps the rolling histories. */
class FeedAssembler
{
public:
    static constexpr int historyLength = 8192;

    FeedAssembler();

    /** Ticks further apart than this (a hidden editor, a stalled host) count as one nominal tick. */
    static constexpr double longestTickSeconds = 0.25;
    static constexpr float nominalTickSeconds = 1.0f / 30.0f;

    /** One tick: drains the taps and returns the feed, valid until the next call. */
    UiFeed assemble (Taps& taps, double sampleRate, bool wantSamples, double nowSeconds);

    /** The ticks stopped (the editor was hidden): the next one is a first one again. */
    void restart() noexcept { lastTickSeconds = -1.0; }

    const std::vector<MeterFrame>& getFrames() const noexcept { return frames; }

private:
    std::vector<MeterFrame> frames;
    std::vector<float> inputList, outputList, sideList;
    std::array<std::vector<float>, 3> histories;
    double lastTickSeconds = -1.0;
};

} // namespace orvane::hw
